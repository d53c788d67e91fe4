import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../../shell";
import { deferred } from "../../test/fakeBridge";
import { renderMoneyPage, type SqlAnswer } from "../testing";
import { TillPage } from "./TillPage";
import { tillQueryKey } from "./queries";
import { localDateKey, type TillEntryRow } from "./till";
import { SqliteShop } from "../../test/sqliteShop";

const ROWS = "AS kept_count";
const FIGURES = "AS today_income";
const today = localDateKey();

const sql = (value: unknown) =>
  value === null ? "NULL" : typeof value === "number" ? String(value) : `'${String(value).replace(/'/g, "''")}'`;

let shops: SqliteShop[] = [];
afterEach(() => {
  for (const shop of shops) shop.remove();
  shops = [];
});

/** The statements that write `rows` into a shop's till; a row that names a phone is that phone's sale. */
function tillStatements(rows: TillEntryRow[]): string {
  const entry = (row: TillEntryRow, refType: string | null, refId: number | null) =>
    `INSERT INTO till_entries (id, date, direction, method, amount, ref_type, ref_id, note) VALUES
      (${[row.id, row.date, row.direction, row.method, row.amount, refType, refId, row.note].map(sql).join(", ")});`;
  return rows
    .map((row) => {
      if (row.phone_label === null) return entry(row, row.ref_type, row.ref_id);
      const [brand, ...model] = row.phone_label.split(" ");
      return `
        INSERT OR IGNORE INTO brands (name) VALUES (${sql(brand)});
        INSERT INTO phones (id, imei1, brand_id, model, cosmetic_grade, region, status) VALUES
          (${row.id}, ${sql(row.imei)}, (SELECT id FROM brands WHERE name = ${sql(brand)}), ${sql(model.join(" "))}, 'İyi', 'domestic', 'sold');
        INSERT INTO acquisitions (id, phone_id, price, payment_method, date) VALUES (${row.id}, ${row.id}, 1000, 'cash', '2000-01-01 00:00:00');
        INSERT INTO sales (id, phone_id, acquisition_id, price, amount_paid, payment_method, date) VALUES
          (${row.id}, ${row.id}, ${row.id}, ${row.amount}, ${row.amount}, ${sql(row.method)}, ${sql(row.date)});
        ${entry(row, "sale", row.id)}`;
    })
    .join("\n");
}

/**
 * A shop whose till holds `rows` (the book in the order of their ids), answering the till's two
 * statements from its database, as the window's does; every other statement goes to `other`.
 * `write` adds rows later, as another till would.
 */
function book(rows: TillEntryRow[], other: SqlAnswer = () => []): SqlAnswer & { write(rows: TillEntryRow[]): void } {
  const shop = new SqliteShop();
  shops.push(shop);
  shop.exec(tillStatements(rows));
  const answer: SqlAnswer = (query, values, how) =>
    query.includes(ROWS) || query.includes(FIGURES) ? shop.select(query, values) : other(query, values, how);
  return Object.assign(answer, { write: (more: TillEntryRow[]) => shop.exec(tillStatements(more)) });
}
const toastTitles = () => useUiStore.getState().toasts.map((t) => [t.kind, t.title]);

function entries(n: number, date = `${today} 10:00:00`): TillEntryRow[] {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    date,
    direction: i % 3 === 0 ? "out" : "in",
    method: "cash",
    amount: 100 * (i + 1),
    note: i === 0 ? null : `not ${i + 1}`,
    ref_type: "manual",
    ref_id: null,
    phone_label: null,
    imei: null,
  }));
}

const figure = (label: string) => within(screen.getByTestId("till-figures")).getByText(label).nextElementSibling!;

/** The blob's bytes as written, a leading byte-order mark included. */
function bytesOf(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

let blobs: Blob[] = [];
let downloads: string[] = [];
let linkDocuments: Document[] = [];
let linkAddresses: string[] = [];
let revoked: string[] = [];
beforeEach(() => {
  blobs = [];
  downloads = [];
  linkDocuments = [];
  linkAddresses = [];
  revoked = [];
  URL.createObjectURL = vi.fn((b: Blob) => {
    blobs.push(b);
    return `blob:kivo://localhost/${blobs.length}`;
  });
  URL.revokeObjectURL = vi.fn((url: string) => {
    revoked.push(url);
  });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push(this.download);
    linkDocuments.push(this.ownerDocument);
    linkAddresses.push(this.href);
  });
});
// The test DOM lays nothing out; the list is given a window's height and each row one line, so the
// list draws what a window would show.
const layout = {
  clientHeight: function (this: HTMLElement) {
    return this.dataset.testid === "till-list" ? 600 : 0;
  },
  offsetHeight: function (this: HTMLElement) {
    return this.hasAttribute("data-till-row") ? 37 : 0;
  },
};
const unlaid = Object.fromEntries(Object.keys(layout).map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)]));
beforeEach(() => {
  for (const [key, get] of Object.entries(layout)) Object.defineProperty(HTMLElement.prototype, key, { get, configurable: true });
});
afterEach(() => {
  vi.restoreAllMocks();
  for (const [key, descriptor] of Object.entries(unlaid)) if (descriptor) Object.defineProperty(HTMLElement.prototype, key, descriptor);
});

describe("TillPage", () => {
  it("shows eight placeholders while the rows load", async () => {
    const held = deferred<unknown>();
    const answer = book([]);
    renderMoneyPage(TillPage, "/kasa", (q, v, how) => (q.includes(ROWS) ? held.promise.then(() => answer(q, v, how)) : answer(q, v, how)));
    await waitFor(() => expect(screen.getByTestId("till-loading").children).toHaveLength(8));
    expect(screen.getByTitle("Rapor olarak yazdır / PDF kaydet")).toBeDisabled();
    held.resolve(null);
    expect(await screen.findByText("Kasa hareketi bulunamadı.")).toBeInTheDocument();
  });

  it("with no rows shows zero figures and the empty list, and exports nothing", async () => {
    const { settled } = renderMoneyPage(TillPage, "/kasa", book([]));
    await settled();
    for (const label of ["Kasadaki Nakit", "Bugünkü Tahsilat", "Bugünkü Ödeme", "Bu Ay Tahsilat", "Bu Ay Ödeme"]) {
      expect(figure(label)).toHaveTextContent("₺0");
    }
    expect(screen.getByText("Filtre kriterlerini değiştirebilir veya manuel hareket ekleyebilirsiniz.")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Excel (CSV) olarak aktar"));
    await waitFor(() => expect(toastTitles()).toEqual([["info", "Aktarılacak veri bulunamadı."]]));
    expect(blobs).toHaveLength(0);
  });

  // A report made after a failed read would show the till as empty: zeros, "0 adet".
  it.each([
    ["the rows", ROWS],
    ["the figures", FIGURES],
  ])("when %s cannot be read, says so and makes no report", async (_what, failing) => {
    const print = vi.fn(() => null);
    const answer = book(entries(3));
    const { settled, bridge } = renderMoneyPage(
      TillPage,
      "/kasa",
      (q, v, how) => {
        if (q.includes(failing)) throw "disk I/O error";
        return answer(q, v, how);
      },
      (cmd) => (cmd === "plugin:webview|print" ? print() : null),
    );
    await settled();
    expect(screen.getByText("Veriler okunamadı: disk I/O error")).toBeInTheDocument();
    expect(screen.queryByTestId("till-figures")).toBeNull();
    expect(screen.queryByText("Kasa hareketi bulunamadı.")).toBeNull();
    expect(document.querySelectorAll("[data-till-row]")).toHaveLength(0);
    for (const title of ["Excel (CSV) olarak aktar", "Rapor olarak yazdır / PDF kaydet", "Gün Sonu Raporu (PDF)"]) {
      expect(screen.getByTitle(title)).toBeDisabled();
      fireEvent.click(screen.getByTitle(title));
    }
    await settled();
    expect(print).not.toHaveBeenCalled();
    expect(bridge.callsOf("plugin:dialog|save")).toHaveLength(0);
    expect(screen.queryByTestId("till-printout")).toBeNull();
    expect(blobs).toHaveLength(0);
  });

  it("says so when the rows for a report cannot be read, and prints nothing", async () => {
    const print = vi.fn(() => null);
    let reads = 0;
    const answer = book(entries(3));
    const { settled } = renderMoneyPage(
      TillPage,
      "/kasa",
      (q, v, how) => {
        if (q.includes(ROWS) && (v as unknown[])[4] === -1 && ++reads) throw "database is locked";
        return answer(q, v, how);
      },
      (cmd) => (cmd === "plugin:webview|print" ? print() : null),
    );
    await settled();
    fireEvent.click(screen.getByTitle("Rapor olarak yazdır / PDF kaydet"));
    await waitFor(() => expect(toastTitles()).toEqual([["error", "Veriler okunamadı: database is locked"]]));
    fireEvent.click(screen.getByTitle("Excel (CSV) olarak aktar"));
    await waitFor(() => expect(toastTitles()).toHaveLength(2));
    expect(toastTitles()[1]).toEqual(["error", "Veriler okunamadı: database is locked"]);
    expect(reads).toBe(2);
    expect(print).not.toHaveBeenCalled();
    expect(screen.queryByTestId("till-printout")).toBeNull();
    expect(blobs).toHaveLength(0);
  });

  // The web view forgets a frame's download that it has not yet decided on once that frame navigates
  // again, or goes, and reads the blob only once it has decided: a link clicked in the page itself
  // would lose the first of two quick exports, and the frame and the blob's address go only once
  // the window has answered a call made after the click, however late that is.
  it("clicks the link of each export in a frame of its own, never in the page, and lets frame and blob go once the window has answered", async () => {
    let held = deferred<string>();
    const { settled, bridge } = renderMoneyPage(TillPage, "/kasa", book(entries(2)), (cmd) =>
      cmd === "plugin:app|version" ? held.promise : null,
    );
    await settled();
    const excel = screen.getByTitle("Excel (CSV) olarak aktar");
    const frames: HTMLIFrameElement[] = [];
    for (const count of [1, 2, 3, 4, 5]) {
      // A person presses the button again once it is live: it rests while an export reads its rows.
      await waitFor(() => expect(excel).toBeEnabled());
      fireEvent.click(excel);
      await waitFor(() => expect(downloads).toEqual(Array(count).fill(`Gun_Sonu_Raporu_${today}.csv`)));
      const frame = [...document.querySelectorAll("iframe")].find((f) => f.contentDocument === linkDocuments[count - 1]);
      expect(frame).toBeDefined();
      frames.push(frame!);
      await waitFor(() => expect(bridge.callsOf("plugin:app|version")).toHaveLength(count));
      // A window busy elsewhere decides the download late: until it answers, the frame and the
      // blob the download will read stay.
      await new Promise((resolve) => setTimeout(resolve, 30));
      expect(frame!.isConnected).toBe(true);
      expect(revoked).not.toContain(linkAddresses[count - 1]);
      held.resolve("2.0.6");
      held = deferred<string>();
      await waitFor(() => expect(frame!.isConnected).toBe(false));
      expect(revoked).toContain(linkAddresses[count - 1]);
    }
    expect(new Set(linkAddresses).size).toBe(5);
    expect(linkDocuments).not.toContain(document);
    expect(new Set(linkDocuments).size).toBe(5);
    expect(new Set(frames).size).toBe(5);
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
  });

  // A report is made once per press that the page took: a press while its rows are still being read,
  // or while its printout is up, is not another report.
  it.each([
    ["Excel, pressed again before its rows are read, downloads once", "Excel (CSV) olarak aktar", "reading"],
    ["Yazdır, pressed again before its rows are read, prints once", "Rapor olarak yazdır / PDF kaydet", "reading"],
    ["Yazdır, pressed again while its printout is up, prints once", "Rapor olarak yazdır / PDF kaydet", "printing"],
  ])("%s", async (_name, title, when) => {
    const read = deferred<null>();
    const printed = deferred<null>();
    const print = vi.fn(() => printed.promise);
    const answer = book(entries(3));
    const isReport = (q: string, v: unknown[]) => q.includes(ROWS) && v[4] === -1;
    const { settled, bridge } = renderMoneyPage(
      TillPage,
      "/kasa",
      (q, v, how) => (isReport(q, v) ? read.promise.then(() => answer(q, v, how)) : answer(q, v, how)),
      (cmd) => (cmd === "plugin:webview|print" ? print() : null),
    );
    await settled();
    const button = screen.getByTitle(title);
    fireEvent.click(button);
    if (when === "printing") {
      read.resolve(null);
      await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    }
    fireEvent.click(button);
    read.resolve(null);
    const reports = () => bridge.callsOf("plugin:sql|select").filter((c) => isReport(String(c.args.query), c.args.values as unknown[]));
    if (title.startsWith("Excel")) await waitFor(() => expect(downloads).toHaveLength(1));
    else await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    await settled();
    expect({ reads: reports().length, downloads: downloads.length, prints: print.mock.calls.length }).toEqual({
      reads: 1,
      downloads: title.startsWith("Excel") ? 1 : 0,
      prints: title.startsWith("Excel") ? 0 : 1,
    });
    printed.resolve(null);
    await waitFor(() => expect(screen.queryByTestId("till-printout")).toBeNull());
  });

  it("lists the 500 newest of 812 rows with the note, drawing only those in view, and exports and prints all 812", async () => {
    const printed = deferred<null>();
    const print = vi.fn(() => printed.promise);
    const { settled } = renderMoneyPage(TillPage, "/kasa", book(entries(812)), (cmd) => (cmd === "plugin:webview|print" ? print() : null));
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    await settled();
    const list = screen.getByTestId("till-list");
    expect(list.querySelector("table")).toHaveAttribute("aria-rowcount", "501");
    const drawn = list.querySelectorAll("[data-till-row]");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0].getAttribute("data-till-row")).toBe("812");
    expect(screen.getByText(/Performans için en son 500 hareket gösteriliyor\./)).toBeInTheDocument();

    fireEvent.click(screen.getByTitle("Excel (CSV) olarak aktar"));
    await waitFor(() => expect(downloads).toEqual([`Kasa_Defteri_${today}.csv`]));
    expect(blobs[0].type).toBe("text/csv;charset=utf-8;");
    const text = new TextDecoder("utf-8", { ignoreBOM: true }).decode(await bytesOf(blobs[0]));
    expect(text.startsWith("\uFEFFTarih;İşlem;Ödeme Türü;Tutar;Açıklama;Telefon;IMEI;Bakiye\n")).toBe(true);
    expect(text.split("\n")).toHaveLength(814); // 813 lines and the empty rest after the last line feed

    fireEvent.click(screen.getByTitle("Rapor olarak yazdır / PDF kaydet"));
    const printout = await screen.findByTestId("till-printout");
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(printout.parentElement).toBe(document.body);
    expect(printout.querySelectorAll("[data-till-row]")).toHaveLength(812);
    expect(within(printout).getByText("Tüm Kasa Raporu (Kasa Defteri)")).toBeInTheDocument();
    expect(within(printout).getByText("Toplam Hareket Sayısı").nextElementSibling).toHaveTextContent("812 adet");
    expect(within(printout).getByText("KIVO ZADUVA · Telefon Alım Satım Yönetim Sistemi · Sayfa 1 / 1")).toBeInTheDocument();
    printed.resolve(null);
    await waitFor(() => expect(screen.queryByTestId("till-printout")).toBeNull());
  }, 60000); // drawing 812 table rows in the test DOM is slow on a busy machine

  it("filters by period and text, keeping the all-time balance", async () => {
    const rows: TillEntryRow[] = [
      { ...entries(1, "2000-01-03 09:00:00")[0], id: 1, direction: "in", amount: 100000, note: "eski" },
      { ...entries(1, `${today} 09:00:00`)[0], id: 2, direction: "out", amount: 2500, note: "[Kargo] iade", method: "pos" },
      {
        ...entries(1, `${today} 10:00:00`)[0],
        id: 3,
        direction: "in",
        amount: 50000,
        note: "Telefon satışı (Nakit)",
        phone_label: "Apple İPHONE 13",
        imei: "356789012345678",
      },
    ];
    const { settled } = renderMoneyPage(TillPage, "/kasa", book(rows));
    await settled();
    const ids = () => Array.from(document.querySelectorAll("[data-till-row]")).map((r) => r.getAttribute("data-till-row"));
    expect(ids()).toEqual(["3", "2"]);
    expect(figure("Kasadaki Nakit")).toHaveTextContent("₺1.500");
    expect(figure("Bugünkü Ödeme")).toHaveTextContent("₺25");
    const newest = document.querySelector('[data-till-row="3"]')!;
    expect(newest).toHaveTextContent("+₺500");
    expect(newest.lastElementChild).toHaveTextContent("₺1.475");
    expect(newest).toHaveTextContent("356789012345678");
    expect(document.querySelector('[data-till-row="2"]')).toHaveTextContent("—");
    const field = screen.getByPlaceholderText("Telefon, IMEI veya açıklama ara…");
    await userEvent.type(field, "6789012");
    await waitFor(() => expect(ids()).toEqual(["3"]));
    // "iphone" is not in "i̇phone", the standard lower case of "İPHONE".
    await userEvent.clear(field);
    await userEvent.type(field, "iphone");
    await waitFor(() => expect(screen.getByText("Kasa hareketi bulunamadı.")).toBeInTheDocument());
    await userEvent.clear(field);
    await userEvent.type(field, "İPHONE");
    await waitFor(() => expect(ids()).toEqual(["3"]));
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    await userEvent.clear(field);
    await waitFor(() => expect(ids()).toEqual(["3", "2", "1"]));
    expect(document.querySelector('[data-till-row="1"]')!.lastElementChild).toHaveTextContent("₺1.000");
  });
});

describe("TillPage search", () => {
  const field = () => screen.getByPlaceholderText("Telefon, IMEI veya açıklama ara…");
  const ids = () => Array.from(document.querySelectorAll("[data-till-row]")).map((r) => Number(r.getAttribute("data-till-row")));
  const readNeedles = (bridge: { callsOf(cmd: string): { args: Record<string, unknown> }[] }) =>
    bridge
      .callsOf("plugin:sql|select")
      .filter((c) => String(c.args.query).includes(ROWS))
      .map((c) => (c.args.values as unknown[])[3]);

  // 900 rows: the 600 oldest hold "kargo", none of the 300 newest does; the newest 500 of the
  // book hold 200 matches only.
  const kargo = () => entries(900).map((row) => ({ ...row, note: row.id <= 600 ? `eski KARGO ${row.id}` : `yeni ${row.id}` }));

  it("finds the matches beyond the newest 500, counts every one with the note, and exports them all", async () => {
    const { settled } = renderMoneyPage(TillPage, "/kasa", book(kargo()));
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    fireEvent.change(field(), { target: { value: " Kargo " } });
    await waitFor(() => expect(ids()[0]).toBe(600));
    expect(screen.getByTestId("till-list").querySelector("table")).toHaveAttribute("aria-rowcount", "501");
    expect(screen.getByText(/Performans için en son 500 hareket gösteriliyor\./)).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTitle("Excel (CSV) olarak aktar")).toBeEnabled());
    fireEvent.click(screen.getByTitle("Excel (CSV) olarak aktar"));
    await waitFor(() => expect(blobs).toHaveLength(1));
    const lines = new TextDecoder().decode(await bytesOf(blobs[0])).split("\n");
    expect(lines).toHaveLength(602); // the header, 600 rows and the empty rest after the last line feed
    expect(lines[1]).toContain(";eski KARGO 600;");
    expect(lines[600]).toContain(";eski KARGO 1;");
  }, 60000); // four reads of 900 rows by the real statement, and 500 rows drawn, are slow on a busy machine

  it("reads the list for the text once its debounce has passed, not for each key on the way", async () => {
    const { settled, bridge } = renderMoneyPage(TillPage, "/kasa", book(kargo()));
    await settled();
    fireEvent.change(field(), { target: { value: "k" } });
    fireEvent.change(field(), { target: { value: "ka" } });
    fireEvent.change(field(), { target: { value: "kar" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("kar"));
    await settled();
    expect(readNeedles(bridge)).toEqual(["", "kar"]);
  });

  it("drops the answer of a read that a newer search has superseded", async () => {
    const late = deferred<void>();
    const answer = book(kargo());
    const { settled, client, bridge } = renderMoneyPage(TillPage, "/kasa", (q, v, how) =>
      q.includes(ROWS) && (v as unknown[])[3] === "yeni" ? late.promise.then(() => answer(q, v, how)) : answer(q, v, how),
    );
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    await settled();
    fireEvent.change(field(), { target: { value: "yeni" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("yeni"));
    fireEvent.change(field(), { target: { value: "eski kargo 1" } });
    await waitFor(() => expect(ids()[0]).toBe(199));
    late.resolve();
    await settled();
    expect(ids()[0]).toBe(199);
    const superseded = client.getQueryCache().findAll({ queryKey: [tillQueryKey, "screen", "all", "yeni"] });
    expect(superseded.map((q) => q.state.data)).toEqual([undefined]);
  });

  it("drops the answer of a read once a newer key comes, before the newer text's debounce has passed", async () => {
    const held = { yeni: deferred<void>(), "eski kargo 10": deferred<void>() };
    const answer = book(kargo());
    const { settled, client, bridge } = renderMoneyPage(TillPage, "/kasa", (q, v, how) => {
      const hold = q.includes(ROWS) ? held[(v as unknown[])[3] as keyof typeof held] : undefined;
      return hold ? hold.promise.then(() => answer(q, v, how)) : answer(q, v, how);
    });
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    fireEvent.change(field(), { target: { value: "eski kargo 1" } });
    await waitFor(() => expect(ids()[0]).toBe(199));
    fireEvent.change(field(), { target: { value: "yeni" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("yeni"));
    // The next key comes while "yeni" is read, and that read's answer right after it.
    fireEvent.change(field(), { target: { value: "eski kargo 10" } });
    held.yeni.resolve();
    const yeni = () => client.getQueryCache().findAll({ queryKey: [tillQueryKey, "screen", "all", "yeni"] });
    await waitFor(() => expect(yeni().map((q) => q.state.fetchStatus)).toEqual(["idle"]));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(yeni().map((q) => q.state.data)).toEqual([undefined]);
    expect(ids()[0]).toBe(199);
    held["eski kargo 10"].resolve();
    await waitFor(() => expect(ids()[0]).toBe(109));
    await settled();
    expect(readNeedles(bridge)).toEqual(["", "", "eski kargo 1", "yeni", "eski kargo 10"]);
  });
  it("reads the screen's lists under one cancel key, whose next read cancels the one in flight, and shows nothing of the cancelled read", async () => {
    // As the database does: a read under the key that is still in flight when the next one begins
    // rejects with "interrupted". Only "yeni" is slow enough to be caught so.
    let stop: ((reason: string) => void) | undefined;
    const answer = book(kargo());
    const { settled, bridge } = renderMoneyPage(TillPage, "/kasa", (q, v, how) => {
      if (!q.includes(ROWS)) return answer(q, v, how);
      stop?.("interrupted");
      if ((v as unknown[])[3] !== "yeni") return answer(q, v, how);
      return new Promise((_, reject) => (stop = reject));
    });
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    fireEvent.change(field(), { target: { value: "yeni" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("yeni"));
    fireEvent.change(field(), { target: { value: "eski kargo 1" } });
    await waitFor(() => expect(ids()[0]).toBe(199));
    await settled();
    expect(screen.queryByText(/interrupted/)).toBeNull();
    expect(toastTitles()).toEqual([]);
    // A report reads every row for itself, beside the screen and never stopping its read.
    await waitFor(() => expect(screen.getByTitle("Excel (CSV) olarak aktar")).toBeEnabled());
    fireEvent.click(screen.getByTitle("Excel (CSV) olarak aktar"));
    await waitFor(() => expect(blobs).toHaveLength(1));
    const cancelKeys = bridge
      .callsOf("plugin:sql|select")
      .filter((c) => String(c.args.query).includes(ROWS))
      .map((c) => [(c.args.values as unknown[])[3], (c.args.values as unknown[])[4], c.args.lane]);
    expect(cancelKeys).toEqual([
      ["", 500, "till-screen"],
      ["", 500, "till-screen"],
      ["yeni", 500, "till-screen"],
      ["eski kargo 1", 500, "till-screen"],
      ["eski kargo 1", -1, undefined],
    ]);
  });

  it("holds a search's read back while two superseded reads are in flight, up to the longest delay", async () => {
    const late = deferred<void>();
    const answer = book(kargo());
    const readAt = new Map<string, number>();
    const { settled, bridge } = renderMoneyPage(TillPage, "/kasa", (q, v, how) => {
      const needle = (v as unknown[])[3] as string;
      if (q.includes(ROWS)) readAt.set(needle, performance.now());
      return q.includes(ROWS) && (needle === "yeni" || needle === "eski") ? late.promise.then(() => answer(q, v, how)) : answer(q, v, how);
    });
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Tümü" }));
    fireEvent.change(field(), { target: { value: "yeni" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("yeni"));
    fireEvent.change(field(), { target: { value: "eski" } });
    await waitFor(() => expect(readNeedles(bridge)).toContain("eski"));
    const typed = performance.now();
    fireEvent.change(field(), { target: { value: "eski kargo 1" } });
    await waitFor(() => expect(ids()[0]).toBe(199));
    expect(readAt.get("eski kargo 1")! - typed).toBeGreaterThanOrEqual(145);
    late.resolve();
    await settled();
    expect(ids()[0]).toBe(199);
  });
});

describe("TillPage printout", () => {
  it("prints the cash in the till read with its rows, not the figure read when the page opened", async () => {
    const rows = entries(2).map((row) => ({ ...row, direction: "in" as const, amount: 50000 }));
    const print = vi.fn(() => null);
    const till = book(rows);
    const { settled } = renderMoneyPage(TillPage, "/kasa", till, (cmd) => (cmd === "plugin:webview|print" ? print() : null));
    await settled();
    expect(figure("Kasadaki Nakit")).toHaveTextContent("₺1.000");
    // A phone records a cash sale while the till is open.
    till.write([{ ...entries(1)[0], id: 3, direction: "in", amount: 250000, note: "Telefon satışı (Nakit)", ref_type: "sale" }]);
    fireEvent.click(screen.getByTitle("Rapor olarak yazdır / PDF kaydet"));
    const printout = await screen.findByTestId("till-printout");
    expect(within(printout).getByText("Kasadaki Nakit (Nakit)").nextElementSibling).toHaveTextContent("₺3.500");
    expect(within(printout).getByText("Toplam Tahsilat (Bu Dönem)").nextElementSibling).toHaveTextContent("₺3.500");
    expect(within(printout).getByText("Toplam Hareket Sayısı").nextElementSibling).toHaveTextContent("3 adet");
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
  });
});

describe("manual entry", () => {
  it.each([
    ["Gelir Ekle", "Kasa Geliri Ekle", "in", "Gelir"],
    ["Gider Ekle", "Kasa Gideri Ekle", "out", "Gider"],
  ])("%s writes one row, refreshes the till and the dashboard and closes", async (button, title, direction, kind) => {
    const executed: unknown[][] = [];
    let reads = 0;
    const answer = book([], (query, values, how) => {
      if (how === "execute") {
        executed.push([query, values]);
        return [1, 9];
      }
      return [];
    });
    const { settled, client } = renderMoneyPage(TillPage, "/kasa", (query, values, how) => {
      if (query.includes(ROWS)) reads++;
      return answer(query, values, how);
    });
    await settled();
    const invalidated: unknown[] = [];
    const original = client.invalidateQueries.bind(client);
    client.invalidateQueries = ((filters: { queryKey: readonly unknown[] }) => {
      invalidated.push(filters.queryKey);
      return original(filters);
    }) as typeof client.invalidateQueries;
    fireEvent.click(screen.getByRole("button", { name: button }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText(title)).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Diğer" })).toHaveAttribute("aria-pressed", "true");
    expect(within(dialog).getByRole("button", { name: "Nakit" })).toHaveAttribute("aria-pressed", "true");
    expect(within(dialog).queryByRole("button", { name: "Diğer " })).toBeNull();

    await userEvent.type(within(dialog).getByPlaceholderText("1.500"), "0");
    fireEvent.click(within(dialog).getByRole("button", { name: "Kaydet" }));
    expect(toastTitles()).toEqual([["error", "Lütfen geçerli bir tutar girin."]]);
    expect(executed).toHaveLength(0);

    fireEvent.click(within(dialog).getByRole("button", { name: "Kira" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Havale" }));
    await userEvent.type(within(dialog).getByPlaceholderText("Örnek: Temmuz ayı dükkan kirası"), "  Temmuz kirası ");
    const amount = within(dialog).getByPlaceholderText("1.500");
    await userEvent.clear(amount);
    await userEvent.type(amount, "1.5a00");
    expect(amount).toHaveValue("1.500");
    fireEvent.click(within(dialog).getByRole("button", { name: "Kaydet" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(executed).toEqual([
      [
        "INSERT INTO till_entries (direction, method, amount, ref_type, note) VALUES ($1, $2, $3, 'manual', $4)",
        [direction, "transfer", 150000, "[Kira] Temmuz kirası"],
      ],
    ]);
    expect(toastTitles()[1]).toEqual(["success", `${kind} kaydı başarıyla eklendi.`]);
    expect(invalidated).toEqual([["till-entries-raw"], ["dashboard-kpis"]]);
    expect(reads).toBe(2);

    // Opening again starts from the defaults.
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(within(screen.getByRole("dialog")).getByPlaceholderText("1.500")).toHaveValue("");
    expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Diğer" })).toHaveAttribute("aria-pressed", "true");
  });

  it("keeps the dialog and its values when the insert fails, and blocks a second click while saving", async () => {
    const held = deferred<unknown>();
    let executes = 0;
    const { settled } = renderMoneyPage(
      TillPage,
      "/kasa",
      book([], (_q, _v, how) => {
        if (how === "execute") {
          executes++;
          return held.promise;
        }
        return [];
      }),
    );
    await settled();
    fireEvent.click(screen.getByRole("button", { name: "Gider Ekle" }));
    const dialog = screen.getByRole("dialog");
    await userEvent.type(within(dialog).getByPlaceholderText("1.500"), "12,5");
    fireEvent.click(within(dialog).getByRole("button", { name: "Kaydet" }));
    const saving = await within(dialog).findByRole("button", { name: "Kaydediliyor..." });
    expect(saving).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "İptal" })).toBeDisabled();
    fireEvent.click(saving);
    held.reject("CHECK constraint failed: amount >= 0");
    expect(await screen.findByRole("button", { name: "Kaydet" })).toBeEnabled();
    expect(executes).toBe(1);
    expect(toastTitles()).toEqual([["error", "Kayıt eklenemedi: CHECK constraint failed: amount >= 0"]]);
    expect(within(screen.getByRole("dialog")).getByPlaceholderText("1.500")).toHaveValue("12,5");
  });
});

// When the page sends a search's read, on a clock of its own: the page's own debounce, not one given
// to it. Each earlier search is read and left without an answer, so it stays in flight.
describe("TillPage's search debounce", () => {
  // The reads held unanswered; each is answered after its test, so no read of one test is still in
  // flight in the next (the page counts the reads in flight across its mounts).
  let held: (() => void)[] = [];
  afterEach(async () => {
    vi.useRealTimers();
    for (const answer of held) answer();
    held = [];
    await act(async () => {});
  });

  it.each([
    [
      "with no read in flight, a search is read once its 40 ms debounce has passed",
      0,
      [
        [39, 0],
        [40, 1],
      ],
    ],
    [
      "with one read in flight, the same",
      1,
      [
        [39, 0],
        [40, 1],
      ],
    ],
    [
      "with two reads in flight, a search is read 150 ms after its key, the longest delay",
      2,
      [
        [40, 0],
        [149, 0],
        [150, 1],
      ],
    ],
  ] as const)("%s", async (_name, running, times) => {
    const answer = book(entries(3));
    const { settled, bridge } = renderMoneyPage(TillPage, "/kasa", (q, v, how) =>
      // A search's read does not answer: it stays in flight while the next key is typed.
      q.includes(ROWS) && v[3] !== "" ? new Promise((resolve) => held.push(() => resolve(answer(q, v, how)))) : answer(q, v, how),
    );
    await settled();
    const reads = (needle: string) =>
      bridge.callsOf("plugin:sql|select").filter((c) => String(c.args.query).includes(ROWS) && (c.args.values as unknown[])[3] === needle)
        .length;
    const box = screen.getByPlaceholderText("Telefon, IMEI veya açıklama ara…");
    vi.useFakeTimers();
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    for (let earlier = 1; earlier <= running; earlier += 1) {
      fireEvent.change(box, { target: { value: `k${earlier}` } });
      await wait(150);
      expect(reads(`k${earlier}`)).toBe(1);
    }
    fireEvent.change(box, { target: { value: "Kasa" } });
    let at = 0;
    for (const [ms, sent] of times) {
      await wait(ms - at);
      at = ms;
      expect(reads("kasa"), `${ms} ms after the key`).toBe(sent);
    }
  });
});
