import { describe, expect, it } from "vitest";
import { formatDate, formatDateTime, parseDbDate } from "./dates";

// This file runs once per time zone (see the test projects in vite.config.ts); the database's
// local-time texts must name the same day and clock time in every zone.
const zone = process.env.TZ;

describe(`dates under TZ=${zone}`, () => {
  it("really runs in the zone it was started for", () => {
    const expectedOffset: Record<string, number> = { "Europe/Istanbul": -180, "America/New_York": 300 };
    expect(zone && zone in expectedOffset).toBe(true);
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
    // 15 January: no summer time in either zone.
    expect(new Date(2024, 0, 15, 12).getTimezoneOffset()).toBe(expectedOffset[zone!]);
  });

  it.each([
    ["2024-05-03 14:22:10", "03 May 2024", "03 May 14:22"],
    ["2024-05-03", "03 May 2024", "03 May 00:00"],
    ["2024-01-01 00:00:00", "01 Oca 2024", "01 Oca 00:00"],
    ["2023-12-31 23:59:59", "31 Ara 2023", "31 Ara 23:59"],
    ["2024-02-29", "29 Şub 2024", "29 Şub 00:00"],
    ["2024-08-15 09:05:00", "15 Ağu 2024", "15 Ağu 09:05"],
    ["2024-03-31 03:30:00", "31 Mar 2024", "31 Mar 03:30"],
    ["2024-05-03T14:22:10", "03 May 2024", "03 May 14:22"],
    ["2024-05-03 14:22", "03 May 2024", "03 May 14:22"],
    ["2024-05-03 14:22:10.123", "03 May 2024", "03 May 14:22"],
  ])("%s → %s / %s", (text, date, dateTime) => {
    expect(formatDate(text)).toBe(date);
    expect(formatDateTime(text)).toBe(dateTime);
  });

  it("names every month by its short Turkish name", () => {
    const months = Array.from({ length: 12 }, (_, i) => formatDate(`2024-${String(i + 1).padStart(2, "0")}-10`));
    expect(months.map((d) => d.split(" ")[1])).toEqual([
      "Oca",
      "Şub",
      "Mar",
      "Nis",
      "May",
      "Haz",
      "Tem",
      "Ağu",
      "Eyl",
      "Eki",
      "Kas",
      "Ara",
    ]);
  });

  it("shows a zoned time stamp on the local clock", () => {
    const text = "2024-05-03T11:22:10Z";
    const local = new Date(Date.UTC(2024, 4, 3, 11, 22, 10));
    const two = (n: number) => String(n).padStart(2, "0");
    expect(formatDateTime(text)).toBe(`${two(local.getDate())} May ${two(local.getHours())}:${two(local.getMinutes())}`);
    expect(formatDateTime("2024-05-03T14:22:10+03:00")).toBe(formatDateTime(text));
    // Istanbul is UTC+3 all year, New York UTC-4 in May.
    const expected: Record<string, string> = { "Europe/Istanbul": "03 May 14:22", "America/New_York": "03 May 07:22" };
    expect(formatDateTime(text)).toBe(expected[zone!]);
  });

  it("crosses midnight into the local day for a zoned time stamp", () => {
    const expected: Record<string, string> = { "Europe/Istanbul": "03 May 2024", "America/New_York": "02 May 2024" };
    expect(formatDate("2024-05-02T22:30:00Z")).toBe(expected[zone!]);
  });

  it.each([["2024-02-30"], ["2023-02-29"], ["2024-13-01"], ["2024-05-03 24:00:00"], ["yarın"], ["03.05.2024"]])(
    "does not read %s as a date, and shows it as it is",
    (text) => {
      expect(parseDbDate(text)).toBeNull();
      expect(formatDate(text)).toBe(text);
    },
  );

  it.each([[null], [undefined], [""]])("shows %j as a dash", (text) => {
    expect(formatDate(text)).toBe("—");
    expect(formatDateTime(text)).toBe("—");
  });
});
