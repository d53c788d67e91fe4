import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../../shell";
import { renderMoneyPage, type SqlAnswer } from "../testing";
import { ReportArchivePage } from "./ReportArchivePage";
import type { ArchiveRow } from "./archive";

const toastTitles = () => useUiStore.getState().toasts.map((t) => [t.kind, t.title]);

function archiveRow(year: number, month: number, more: Partial<ArchiveRow> = {}): ArchiveRow {
  return {
    id: year * 100 + month,
    year,
    month,
    total_purchases: 1000000,
    total_sales: 1500000,
    total_profit: 400000,
    total_expenses: 50000,
    phones_sold: 2,
    phones_bought: 3,
    top_brand: "Apple",
    top_brand_profit: 300000,
    generated_at: "2025-04-01 10:00:00",
    ...more,
  };
}

/** A small archive in memory that answers the page's statements; deletions change it. */
function fakeArchive(rows: ArchiveRow[], fail?: string) {
  const log: string[] = [];
  const answer: SqlAnswer = (query, values, how) => {
    if (how === "execute") {
      log.push(`${query.split(/\s+/).slice(0, 5).join(" ")} ${JSON.stringify(values)}`);
      if (fail && query.startsWith("DELETE")) throw fail;
      if (query.startsWith("DELETE")) {
        const [year, month] = values as number[];
        for (let i = rows.length - 1; i >= 0; i--) {
          const r = rows[i];
          if ((year === undefined || r.year === year) && (month === undefined || r.month === month)) rows.splice(i, 1);
        }
      }
      return [1, 0];
    }
    if (query.includes("SELECT DISTINCT")) return [];
    if (query.startsWith("SELECT * FROM report_archive")) return rows.map((r) => ({ ...r }));
    if (query.includes("AS d,"))
      return [
        { d: "2025-03-02", profit: 100000 },
        { d: "2025-03-30", profit: 300000 },
      ];
    if (query.includes("v_phone_timeline")) {
      return [
        { phone_id: 7, date: "2025-03-30 12:00:00", event_type: "sale", amount: 1500000, label: "Apple iPhone 13" },
        { phone_id: 8, date: "2025-03-02 09:00:00", event_type: "acquisition", amount: 0, label: "Telefon #8" },
      ];
    }
    return [];
  };
  return { answer, log };
}

describe("ReportArchivePage", () => {
  it("shows the empty state when nothing is archived, and no delete-all button", async () => {
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", fakeArchive([]).answer);
    expect(screen.getByText("Yükleniyor…")).toBeInTheDocument();
    await settled();
    expect(screen.getByText("Henüz geçmiş rapor yok")).toBeInTheDocument();
    expect(screen.queryByText("Tüm Geçmişi Sil")).toBeNull();
  });

  it("says the archive could not be read instead of the empty state", async () => {
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", () => {
      throw "database disk image is malformed";
    });
    await settled();
    expect(screen.getByText("Veriler okunamadı: database disk image is malformed")).toBeInTheDocument();
    expect(screen.queryByText("Henüz geçmiş rapor yok")).toBeNull();
  });

  it("goes from years to a year's months to a month's detail and back", async () => {
    const rows = [
      archiveRow(2025, 3),
      archiveRow(2025, 1, { total_profit: -100, top_brand: null, top_brand_profit: null }),
      archiveRow(2024, 12),
    ];
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", fakeArchive(rows).answer);
    await settled();
    const years = Array.from(document.querySelectorAll("[data-year]"));
    expect(years.map((y) => y.getAttribute("data-year"))).toEqual(["2025", "2024"]);
    expect(years[0]).toHaveTextContent("2 ay");
    expect(years[0]).toHaveTextContent("₺3.999");

    fireEvent.click(years[0]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Geçmiş Raporlar / 2025");
    const totals = screen.getByTestId("year-totals");
    expect(
      within(totals)
        .getAllByText(/adet|₺/)
        .map((e) => e.textContent),
    ).toEqual(["₺20.000", "₺30.000", "₺3.999", "₺1.000", "4 adet", "6 adet"]);
    const months = Array.from(document.querySelectorAll("[data-month]"));
    expect(months.map((m) => m.getAttribute("data-month"))).toEqual(["3", "1"]);
    expect(months[0]).toHaveTextContent("Mart₺4.000 kâr · 2 satış");

    fireEvent.click(within(months[1] as HTMLElement).getByText("Ocak"));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Geçmiş Raporlar / 2025 / Ocak");
    expect(within(screen.getByTestId("month-report")).getByText("—")).toBeInTheDocument();
    fireEvent.click(screen.getByLabelText("Geri"));
    fireEvent.click(within(document.querySelector('[data-month="3"]') as HTMLElement).getByText("Mart"));
    await waitFor(() => expect(document.querySelectorAll("[data-week]")).toHaveLength(2));
    expect(Array.from(document.querySelectorAll("[data-week]")).map((w) => w.textContent)).toEqual(["1. Hafta₺1.000", "5. Hafta₺3.000"]);
    expect(document.querySelectorAll("[data-day]")).toHaveLength(2);
    const events = Array.from(document.querySelectorAll("[data-event]"));
    expect(events[0]).toHaveTextContent("Satıldı Apple iPhone 13");
    expect(events[0]).toHaveTextContent("₺15.000");
    expect(events[1]).not.toHaveTextContent("₺");
    fireEvent.click(events[1]);
    expect(useUiStore.getState().phoneDrawerId).toBe(8);
    fireEvent.click(screen.getByLabelText("Geri"));
    fireEvent.click(screen.getByLabelText("Geri"));
    expect(document.querySelectorAll("[data-year]")).toHaveLength(2);
  });

  it("masks every amount in privacy mode and keeps the counts", async () => {
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", fakeArchive([archiveRow(2025, 3)]).answer);
    useUiStore.setState({ privacyMode: true });
    await settled();
    expect(document.querySelector("[data-year]")).toHaveTextContent("********");
    fireEvent.click(document.querySelector("[data-year]")!);
    fireEvent.click(screen.getByText("Mart"));
    await waitFor(() => expect(document.querySelectorAll("[data-week]")).toHaveLength(2));
    expect(document.body.textContent).not.toMatch(/₺/);
    expect(screen.getByTestId("month-report")).toHaveTextContent("2 adet");
  });

  it.each([
    // A month leaves its year shown (now without that month); a year and everything go back to the years.
    ["a month", "Mart 2025 raporunu sil", "Mart 2025", [2025, 3], "[data-month]", []],
    ["a year", "2025 Yılını Sil", "2025 yılının tamamı", [2025], "[data-year]", ["2024"]],
    ["everything", "Tüm Geçmişi Sil", "Tüm geçmiş raporlar", [], "[data-year]", []],
  ])("deletes %s in two steps, tombstones first", async (_name, button, label, values, cards, left) => {
    const rows = [archiveRow(2025, 3), archiveRow(2024, 12)];
    const archive = fakeArchive(rows);
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", archive.answer);
    await settled();
    if (button !== "Tüm Geçmişi Sil") fireEvent.click(document.querySelector('[data-year="2025"]')!);
    fireEvent.click(button.endsWith("sil") ? screen.getByLabelText(button) : screen.getByRole("button", { name: button }));
    const first = screen.getByRole("dialog");
    expect(within(first).getByText("Rapor Geçmişini Sil")).toBeInTheDocument();
    expect(first).toHaveTextContent(`${label} raporunu silmek istediğinizden emin misiniz?`);
    fireEvent.click(within(first).getByRole("button", { name: "Devam Et" }));
    const second = screen.getByRole("dialog");
    expect(within(second).getByText("Son Onay")).toBeInTheDocument();
    expect(second).toHaveTextContent(`${label} kalıcı olarak silinecek.`);
    const input = within(second).getByPlaceholderText("SİL");
    expect(input).toHaveFocus();
    const go = within(second).getByRole("button", { name: "Kalıcı Olarak Sil" });
    await userEvent.type(input, "sil");
    expect(go).toBeDisabled();
    await userEvent.clear(input);
    await userEvent.type(input, " sİl ");
    expect(go).toBeEnabled();
    fireEvent.click(go);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(archive.log).toEqual([
      `INSERT OR IGNORE INTO report_archive_deleted ${JSON.stringify(values)}`,
      `DELETE FROM report_archive WHERE ${values.length ? "year" : "1"} ${JSON.stringify(values)}`,
    ]);
    await settled();
    expect(Array.from(document.querySelectorAll(cards)).map((c) => c.getAttribute("data-year"))).toEqual(left);
    if (button === "Tüm Geçmişi Sil") expect(screen.getByText("Henüz geçmiş rapor yok")).toBeInTheDocument();
  });

  it("keeps the final dialog open and says why when the deletion fails", async () => {
    const archive = fakeArchive([archiveRow(2025, 3)], "attempt to write a readonly database");
    const { settled } = renderMoneyPage(ReportArchivePage, "/gecmis-raporlar", archive.answer);
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tüm Geçmişi Sil" }));
    fireEvent.click(screen.getByRole("button", { name: "Devam Et" }));
    await userEvent.type(screen.getByPlaceholderText("SİL"), "SİL");
    fireEvent.click(screen.getByRole("button", { name: "Kalıcı Olarak Sil" }));
    await waitFor(() => expect(toastTitles()).toEqual([["error", "Rapor geçmişi silinemedi: attempt to write a readonly database"]]));
    expect(within(screen.getByRole("dialog")).getByText("Son Onay")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("SİL")).toHaveValue("SİL");
  });
});
