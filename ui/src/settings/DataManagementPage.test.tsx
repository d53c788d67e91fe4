import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { useUiStore } from "../shell";
import { createQueryClient } from "../shell/queryClient";
import { deferred, installFakeBridge, type Answer } from "../test/fakeBridge";
import { DataManagementPage } from "./DataManagementPage";
import { backupFileName, olderThanDaysOf, purgeCountMessage, purgeScopeText } from "./dataManagement";

const uiStart = useUiStore.getState();

afterEach(() => {
  vi.useRealTimers();
  useUiStore.setState(uiStart, true);
});

function renderPage(answer: Answer) {
  const bridge = installFakeBridge(answer);
  const queryClient = createQueryClient();
  render(
    <QueryClientProvider client={queryClient}>
      <DataManagementPage />
    </QueryClientProvider>,
  );
  return { bridge, queryClient };
}

const actionLabels = ["Yedek Al", "Yedekten Geri Yükle", "Satışları Temizle", "Alışları Temizle"];
const actionButtons = () => actionLabels.map((label) => screen.getByText(label).closest("button")!);
const toastTitles = () => useUiStore.getState().toasts.map((t) => [t.kind, t.title]);
const flush = () => act(async () => {});

describe("backup file name", () => {
  it.each([
    [new Date(2024, 0, 5, 12, 0), "KIVO-YEDEK-05-01-2024.kivobackup"],
    [new Date(1999, 11, 31, 23, 59), "KIVO-YEDEK-31-12-1999.kivobackup"],
    // Just after local midnight the UTC day is still the day before: the local day counts.
    [new Date(2025, 9, 9, 0, 30), "KIVO-YEDEK-09-10-2025.kivobackup"],
  ])("%s → %s", (now, name) => {
    expect(backupFileName(now)).toBe(name);
  });
});

describe("Yedek Al", () => {
  it("proposes today's name, loads the database first and reports the path", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 5, 9, 0));
    const { bridge } = renderPage((cmd) => {
      if (cmd === "plugin:dialog|save") return "/home/ayse/Yedekler/ocak.kivobackup";
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      return null;
    });
    await userEvent.click(screen.getByText("Yedek Al"));
    await flush();
    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:dialog|save",
        args: {
          options: {
            title: "Verilerimi Yedekle",
            defaultPath: "KIVO-YEDEK-05-01-2024.kivobackup",
            filters: [{ name: "KIVO ZADUVA Yedek", extensions: ["kivobackup"] }],
          },
        },
      },
      { cmd: "plugin:sql|load", args: { db: "sqlite:kivo.db" } },
      { cmd: "backup_database", args: { targetPath: "/home/ayse/Yedekler/ocak.kivobackup" } },
    ]);
    expect(toastTitles()).toEqual([["success", "Yedek oluşturuldu: /home/ayse/Yedekler/ocak.kivobackup"]]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("says nothing and does nothing more when the dialog is cancelled", async () => {
    const { bridge } = renderPage(() => null);
    await userEvent.click(screen.getByText("Yedek Al"));
    await flush();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save"]);
    expect(toastTitles()).toEqual([]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it.each([
    ["the dialog", "plugin:dialog|save", "Dialog açılamadı"],
    ["the command", "backup_database", "Yedek oluşturulamadı: disk I/O error"],
  ])("shows a failure of %s after its prefix", async (_name, failing, message) => {
    renderPage((cmd) => {
      if (cmd === failing) throw message;
      if (cmd === "plugin:dialog|save") return "/tmp/y.kivobackup";
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      return null;
    });
    await userEvent.click(screen.getByText("Yedek Al"));
    await flush();
    expect(toastTitles()).toEqual([["error", "Yedekleme başarısız: " + message]]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("shows a failed database load after its prefix", async () => {
    // The shop database is loaded once per page life, so this case needs a module graph whose
    // load has not happened yet.
    vi.resetModules();
    const { DataManagementPage: FreshPage } = await import("./DataManagementPage");
    const { useUiStore: freshUiStore } = await import("../shell");
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:sql|load") throw "migration 3 failed";
      return cmd === "plugin:dialog|save" ? "/tmp/y.kivobackup" : null;
    });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <FreshPage />
      </QueryClientProvider>,
    );
    await userEvent.click(screen.getByText("Yedek Al"));
    await flush();
    expect(freshUiStore.getState().toasts.map((t) => [t.kind, t.title])).toEqual([["error", "Yedekleme başarısız: migration 3 failed"]]);
    expect(bridge.callsOf("backup_database")).toEqual([]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("disables the four actions while it runs", async () => {
    const written = deferred<null>();
    renderPage((cmd) => {
      if (cmd === "plugin:dialog|save") return "/tmp/y.kivobackup";
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      return written.promise;
    });
    await userEvent.click(screen.getByText("Yedek Al"));
    for (const button of actionButtons()) expect(button).toBeDisabled();
    await act(async () => written.resolve(null));
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });
});

describe("Yedekten Geri Yükle", () => {
  const picked = "/home/ayse/Yedekler/KIVO-YEDEK-05-01-2024.kivobackup";

  async function chooseBackup(answer: Answer) {
    const page = renderPage((cmd, args) => (cmd === "plugin:dialog|open" ? picked : answer(cmd, args)));
    fireEvent.click(screen.getByText("Yedekten Geri Yükle"));
    await flush();
    return page;
  }

  it("asks for one backup file and shows it in the confirmation", async () => {
    const { bridge } = await chooseBackup(() => null);
    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:dialog|open",
        args: {
          options: {
            title: "Yedekten Geri Yükle",
            multiple: false,
            filters: [{ name: "KIVO ZADUVA Yedek", extensions: ["kivobackup"] }],
          },
        },
      },
    ]);
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Yedekten Geri Yükleme Onayı");
    expect(dialog).toHaveTextContent("Seçilen yedek: " + picked);
    expect(dialog).toHaveTextContent("UYARI:Mevcut veritabanının yerini bu yedek alacaktır.");
  });

  it("changes nothing when the dialog is cancelled", async () => {
    const { bridge } = renderPage(() => null);
    await userEvent.click(screen.getByText("Yedekten Geri Yükle"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|open"]);
    expect(toastTitles()).toEqual([]);
  });

  it.each([
    ["İptal", () => fireEvent.click(screen.getByText("İptal"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the overlay", () => fireEvent.click(screen.getByTestId("modal-backdrop"))],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Kapat"))],
  ])("%s closes the confirmation and sends nothing", async (_name, close) => {
    const { bridge } = await chooseBackup(() => null);
    act(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("restore_database")).toEqual([]);
  });

  it("stages the backup once, keeps the page disabled, and restarts 800 ms after the toast", async () => {
    vi.useFakeTimers();
    const staged = deferred<null>();
    const { bridge } = await chooseBackup((cmd) => (cmd === "restore_database" ? staged.promise : null));
    const confirm = screen.getByText("Geri Yükle ve Yeniden Başlat");
    act(() => {
      confirm.click();
      confirm.click();
    });
    expect(bridge.callsOf("restore_database").map((c) => c.args)).toEqual([{ sourcePath: picked }]);
    // The confirmation stays while the command runs.
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    for (const button of actionButtons()) expect(button).toBeDisabled();

    await act(async () => staged.resolve(null));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(toastTitles()).toEqual([["success", "Yedek doğrulandı — uygulama yeniden başlatılıyor…"]]);
    await act(async () => vi.advanceTimersByTime(799));
    expect(bridge.callsOf("plugin:process|restart")).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
    for (const button of actionButtons()) expect(button).toBeDisabled();
  });

  it("shows a refusal alone, restarts nothing and enables the page again", async () => {
    vi.useFakeTimers();
    const refusal = "Bu dosya geçerli bir KIVO yedeği değil (SQLite formatında değil).";
    const { bridge } = await chooseBackup((cmd) => {
      if (cmd === "restore_database") throw refusal;
      return null;
    });
    fireEvent.click(screen.getByText("Geri Yükle ve Yeniden Başlat"));
    await flush();
    expect(toastTitles()).toEqual([["error", refusal]]);
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(bridge.callsOf("plugin:process|restart")).toEqual([]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("says so and enables the page again when the restart is refused", async () => {
    vi.useFakeTimers();
    await chooseBackup((cmd) => {
      if (cmd === "plugin:process|restart") throw "Command plugin:process|restart not allowed by ACL";
      return null;
    });
    fireEvent.click(screen.getByText("Geri Yükle ve Yeniden Başlat"));
    await flush();
    await act(async () => vi.advanceTimersByTime(800));
    expect(toastTitles()).toEqual([
      ["success", "Yedek doğrulandı — uygulama yeniden başlatılıyor…"],
      ["error", "Command plugin:process|restart not allowed by ACL"],
    ]);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });
});

describe("purge", () => {
  it.each([
    ["all", null],
    ["30", 30],
    ["90", 90],
    ["180", 180],
  ] as const)("criterion %s sends %s", (criterion, days) => {
    expect(olderThanDaysOf(criterion)).toBe(days);
  });

  it.each([
    [null, "Sistemdeki tüm kayıtlar silinecektir."],
    [30, "Son 30 gün dışındaki tüm kayıtlar silinecektir."],
  ])("the warning for %s days reads %j", (days, text) => {
    expect(purgeScopeText(days)).toBe(text);
  });

  it.each([
    [
      "Satışları Temizle",
      "sales-age-select",
      "all",
      "Tüm Satış Kayıtlarını Sil (Sıfırla)",
      "sales",
      null,
      "Satış",
      4,
      "4 adet satış kaydı kalıcı olarak silindi.",
    ],
    [
      "Satışları Temizle",
      "sales-age-select",
      "90",
      "90 Günden Eski Kayıtları Sil",
      "sales",
      90,
      "Satış",
      0,
      "0 adet satış kaydı kalıcı olarak silindi.",
    ],
    [
      "Alışları Temizle",
      "purchases-age-select",
      "30",
      "30 Günden Eski Satışı Olmayan Alışları Sil",
      "purchases",
      30,
      "Alış",
      2,
      "2 adet alış kaydı kalıcı olarak silindi.",
    ],
    [
      "Alışları Temizle",
      "purchases-age-select",
      "all",
      "Tüm Satışı Olmayan Alışları Sil",
      "purchases",
      null,
      "Alış",
      1,
      "1 adet alış kaydı kalıcı olarak silindi.",
    ],
  ])(
    "%s with %s=%s (%s) confirms, purges and invalidates every query",
    async (button, selectId, criterion, optionText, kind, days, boldKind, count, countMessage) => {
      const { bridge, queryClient } = renderPage((cmd) => (cmd === "purge_records" ? count : null));
      queryClient.setQueryData(["phones-list", "in_stock"], []);
      queryClient.setQueryData(["dashboard-kpis"], {});
      const select = document.getElementById(selectId) as HTMLSelectElement;
      await userEvent.selectOptions(select, criterion);
      expect(select.selectedOptions[0].textContent).toBe(optionText);
      await userEvent.click(screen.getByText(button));

      const dialog = screen.getByRole("dialog");
      expect(dialog).toHaveTextContent("Veri Silme Onayı");
      expect(within(dialog).getByText(boldKind).tagName).toBe("STRONG");
      expect(dialog).toHaveTextContent(`Seçtiğiniz ${boldKind} kayıtlarını kalıcı olarak silmek istediğinizden emin misiniz?`);
      expect(dialog).toHaveTextContent(
        "UYARI:" + purgeScopeText(days) + " Bu işlem geri alınamaz ve tüm ilişkili kasa, cari ve fatura hareketlerini silecektir.",
      );
      expect(bridge.callsOf("purge_records")).toEqual([]);

      await userEvent.click(screen.getByText("Kalıcı Olarak Sil"));
      await flush();
      expect(bridge.callsOf("purge_records").map((c) => c.args)).toEqual([{ kind, olderThanDays: days }]);
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(toastTitles()).toEqual([
        ["success", "Veri temizleme başarılı."],
        ["info", countMessage],
      ]);
      expect(queryClient.getQueryState(["phones-list", "in_stock"])?.isInvalidated).toBe(true);
      expect(queryClient.getQueryState(["dashboard-kpis"])?.isInvalidated).toBe(true);
      for (const b of actionButtons()) expect(b).toBeEnabled();
    },
  );

  it("closes the confirmation at once and keeps the page disabled while the purge runs", async () => {
    const purged = deferred<number>();
    renderPage((cmd) => (cmd === "purge_records" ? purged.promise : null));
    await userEvent.click(screen.getByText("Satışları Temizle"));
    await userEvent.click(screen.getByText("Kalıcı Olarak Sil"));
    expect(screen.queryByRole("dialog")).toBeNull();
    for (const button of actionButtons()) expect(button).toBeDisabled();
    await act(async () => purged.resolve(3));
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("cancelling sends nothing and leaves both criteria as they were", async () => {
    const { bridge } = renderPage(() => 0);
    await userEvent.selectOptions(document.getElementById("sales-age-select")!, "180");
    await userEvent.selectOptions(document.getElementById("purchases-age-select")!, "30");
    await userEvent.click(screen.getByText("Alışları Temizle"));
    await userEvent.click(screen.getByText("İptal"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls).toEqual([]);
    expect(document.getElementById("sales-age-select")).toHaveValue("180");
    expect(document.getElementById("purchases-age-select")).toHaveValue("30");
  });

  it("shows a failure after its prefix and invalidates nothing", async () => {
    const { queryClient } = renderPage((cmd) => {
      if (cmd === "purge_records") throw "Veritabanı yüklü değil";
      return null;
    });
    queryClient.setQueryData(["sales-list"], []);
    await userEvent.click(screen.getByText("Satışları Temizle"));
    await userEvent.click(screen.getByText("Kalıcı Olarak Sil"));
    await flush();
    expect(toastTitles()).toEqual([["error", "Temizleme işlemi başarısız: Veritabanı yüklü değil"]]);
    expect(queryClient.getQueryState(["sales-list"])?.isInvalidated).toBe(false);
    for (const button of actionButtons()) expect(button).toBeEnabled();
  });

  it("each request takes its own section's criterion", async () => {
    const { bridge } = renderPage(() => 0);
    await userEvent.selectOptions(document.getElementById("sales-age-select")!, "90");
    await userEvent.click(screen.getByText("Alışları Temizle"));
    await userEvent.click(screen.getByText("Kalıcı Olarak Sil"));
    await flush();
    expect(bridge.callsOf("purge_records").map((c) => c.args)).toEqual([{ kind: "purchases", olderThanDays: null }]);
  });

  it("counts in the info toast by kind", () => {
    expect([purgeCountMessage(12, "sales"), purgeCountMessage(1, "purchases")]).toEqual([
      "12 adet satış kaydı kalıcı olarak silindi.",
      "1 adet alış kaydı kalıcı olarak silindi.",
    ]);
  });
});
