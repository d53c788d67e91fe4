import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { deferred, installFakeBridge, type Answer } from "../../test/fakeBridge";
import { completedProfile as completed, frameAnswer, renderRoot } from "../../test/renderFrame";
import { App } from "./App";

async function startApp(answer: Answer, hash?: string) {
  return renderRoot(answer, hash);
}

afterEach(() => {
  vi.useRealTimers();
  window.location.hash = "";
});

describe("RootGate", () => {
  it("shows the frame for a completed profile and asks for it once", async () => {
    const { bridge } = await startApp(frameAnswer());
    expect(await screen.findByLabelText("Kenar çubuğunu daralt")).toBeInTheDocument();
    expect(screen.queryByText("Hoş geldiniz")).toBeNull();
    expect(bridge.callsOf("get_shop_profile")).toHaveLength(1);
    // The frame loads no database by itself.
    expect(bridge.callsOf("plugin:sql|load")).toHaveLength(0);
  });

  it.each([
    ["an uncompleted profile", () => ({ ...completed, companyName: "Eski", completed: false })],
    ["a profile without the flag", () => ({ companyName: "Eski", ownerName: "", phone: "", city: "" })],
    [
      "a failed read",
      () => {
        throw "Profil okunamadı";
      },
    ],
  ])("shows the empty first-run form for %s, then the frame without asking again", async (_name, profile) => {
    const { bridge } = await startApp((cmd, args) => {
      if (cmd === "get_shop_profile") return profile();
      if (cmd === "save_shop_profile") return { ...(args.profile as object), companyName: "Yıldız" };
      return null;
    });
    expect(await screen.findByText("Hoş geldiniz")).toBeInTheDocument();
    expect(screen.getByLabelText(/Firma/)).toHaveValue("");
    expect(screen.queryByText("Firma adı zorunlu.")).toBeNull();
    await userEvent.type(screen.getByLabelText(/Firma/), " Yıldız {Enter}");
    expect(await screen.findByLabelText("Kenar çubuğunu daralt")).toBeInTheDocument();
    expect(screen.queryByText("Hoş geldiniz")).toBeNull();
    expect(screen.getByText("Kurulum tamamlandı.")).toBeInTheDocument();
    expect(bridge.callsOf("get_shop_profile")).toHaveLength(1);
    expect(bridge.callsOf("plugin:sql|load")).toHaveLength(0);
  });

  it("shows only the splash while the profile is on its way, and drops the splash at 950 ms", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const profile = deferred<typeof completed>();
    await startApp((cmd) => (cmd === "get_shop_profile" ? profile.promise : null));
    const splash = screen.getByTestId("splash");
    expect(within(splash).getByText("Telefon Alım Satım Yönetim Sistemi")).toBeInTheDocument();
    expect(screen.queryByLabelText("Kenar çubuğunu daralt")).toBeNull();
    expect(screen.queryByText("Hoş geldiniz")).toBeNull();
    act(() => vi.advanceTimersByTime(649));
    expect(splash.className).not.toContain("opacity-0");
    act(() => vi.advanceTimersByTime(1));
    expect(splash.className).toContain("opacity-0");
    act(() => vi.advanceTimersByTime(299));
    expect(screen.getByTestId("splash")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByTestId("splash")).toBeNull();
    await act(async () => profile.resolve(completed));
    expect(screen.getByLabelText("Kenar çubuğunu daralt")).toBeInTheDocument();
  });
});

describe("App", () => {
  it("mounts the gate under the hash router and the query cache", async () => {
    window.location.hash = "#/kasa";
    installFakeBridge(frameAnswer());
    render(<App />);
    expect(await screen.findByLabelText("Kenar çubuğunu daralt")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Kasa" })).toHaveAttribute("aria-current", "page");
  });
});

describe("AppShell", () => {
  it("marks the active sidebar link, '/' only on itself, and leaves an unknown path's page area empty", async () => {
    await startApp(frameAnswer(), "#/telefonlar/12");
    await screen.findByLabelText("Kenar çubuğunu daralt");
    const current = screen.getAllByRole("link").filter((a) => a.getAttribute("aria-current") === "page");
    expect(current.map((a) => a.getAttribute("aria-label"))).toEqual(["Telefonlar"]);
    expect(screen.getByTestId("page-area")).toBeEmptyDOMElement();
    await userEvent.click(screen.getByRole("link", { name: "Dashboard" }));
    expect(window.location.hash).toBe("#/");
    const now = screen.getAllByRole("link").filter((a) => a.getAttribute("aria-current") === "page");
    expect(now.map((a) => a.getAttribute("aria-label"))).toEqual(["Dashboard"]);
  });

  it("lists the ten pages in order", async () => {
    await startApp(frameAnswer());
    await screen.findByLabelText("Kenar çubuğunu daralt");
    expect(screen.getAllByRole("link").map((a) => [a.getAttribute("aria-label"), a.getAttribute("href")])).toEqual([
      ["Dashboard", "#/"],
      ["Telefonlar", "#/telefonlar"],
      ["Alışlar", "#/alislar"],
      ["Satışlar", "#/satislar"],
      ["Garanti", "#/garanti"],
      ["Bekleyen Ödemeler", "#/bekleyen-odemeler"],
      ["Kasa", "#/kasa"],
      ["Geçmiş Raporlar", "#/gecmis-raporlar"],
      ["Ayarlar", "#/ayarlar"],
      ["Veri Yönetimi", "#/veri-yonetimi"],
    ]);
  });

  it("shows the version in the status bar", async () => {
    await startApp(frameAnswer());
    expect(await screen.findByText("v2.0.6")).toBeInTheDocument();
  });

  it("keeps v… when the version cannot be read", async () => {
    await startApp((cmd) => {
      if (cmd === "get_shop_profile") return completed;
      throw "Command plugin:app|version not allowed by ACL";
    });
    await screen.findByLabelText("Kenar çubuğunu daralt");
    await act(async () => {});
    expect(screen.getByText("v…")).toBeInTheDocument();
  });

  it("collapses the sidebar from the top bar and stores it", async () => {
    const { useUiStore } = await startApp(frameAnswer());
    await userEvent.click(await screen.findByLabelText("Kenar çubuğunu daralt"));
    expect(useUiStore.getState().sidebarCollapsed).toBe(true);
    expect(window.localStorage.getItem("sidebarCollapsed")).toBe("1");
    expect(screen.queryByText("Telefonlar")).toBeNull();
    expect(screen.getByRole("link", { name: "Telefonlar" })).toHaveAttribute("title", "Telefonlar");
  });

  it("switches the theme from the top bar, showing a moon in light and a sun in dark", async () => {
    await startApp(frameAnswer());
    const button = await screen.findByLabelText("Tema değiştir");
    expect(button).toHaveAttribute("data-theme-icon", "moon");
    await userEvent.click(button);
    expect(document.documentElement).toHaveClass("dark");
    expect(window.localStorage.getItem("theme")).toBe("dark");
    expect(screen.getByLabelText("Tema değiştir")).toHaveAttribute("data-theme-icon", "sun");
  });

  it("opens the quick purchase with Alış and the sales checkout with Satış", async () => {
    const { useUiStore } = await startApp(frameAnswer());
    await userEvent.click(await screen.findByRole("button", { name: /Alış/ }));
    expect(useUiStore.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: null });
    await userEvent.click(screen.getByRole("button", { name: /Satış/ }));
    expect(window.location.hash).toBe("#/satislar");
    expect(window.history.state?.usr).toEqual({ mode: "checkout" });
  });
});

describe("Toaster", () => {
  it("stacks toasts newest last, runs an action and removes its toast", async () => {
    const { useUiStore } = await startApp(frameAnswer());
    await screen.findByLabelText("Kenar çubuğunu daralt");
    const open = vi.fn();
    act(() => {
      useUiStore.getState().toast({ kind: "success", title: "Alış kaydedildi.", actions: [{ label: "Kartı Aç", onClick: open }] });
      useUiStore.getState().toast({ kind: "error", title: "Kayıt hatası: x" });
    });
    expect(screen.getAllByRole("status").map((t) => t.getAttribute("data-kind"))).toEqual(["success", "error"]);
    await userEvent.click(screen.getByRole("button", { name: "Kartı Aç" }));
    expect(open).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole("status").map((t) => t.textContent)).toEqual(["Kayıt hatası: x"]);
    await userEvent.click(within(screen.getByRole("status")).getByLabelText("Kapat"));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("TagSearch", () => {
  const hits = [
    { id: 9, imei1: "1", brand_name: "Apple", model_name: "iPhone 13", etiket_numarasi: "A12", status: "in_stock" },
    { id: 4, imei1: null, brand_name: null, model_name: "Redmi", etiket_numarasi: "120", status: "sold" },
  ];

  it("lists matching tags and opens the card of a clicked hit, emptying the box", async () => {
    const { bridge, useUiStore } = await startApp(frameAnswer((cmd) => (cmd === "plugin:sql|select" ? hits : null)));
    const box = await screen.findByLabelText("Etiket No");
    await userEvent.type(box, " 12 ");
    const list = await screen.findByRole("listbox");
    await within(list).findByText("A12");
    expect(
      within(list)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["A12Apple iPhone 13Stokta", "120RedmiSatıldı"]);
    const selects = bridge.callsOf("plugin:sql|select");
    expect(selects.at(-1)!.args.values).toEqual(["%12%"]);
    expect(selects.at(-1)!.args.query).toMatch(/p\.etiket_numarasi LIKE \$1/);
    expect(selects.at(-1)!.args.query).toMatch(/deleted_at IS NULL/);
    expect(selects.at(-1)!.args.query).toMatch(/ORDER BY p\.id DESC LIMIT 8/);
    await userEvent.click(within(list).getByText("120"));
    expect(useUiStore.getState().phoneDrawerId).toBe(4);
    expect(box).toHaveValue("");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("runs nothing for blanks and says Sonuç yok. for no rows", async () => {
    const { bridge } = await startApp(frameAnswer(() => []));
    const box = await screen.findByLabelText("Etiket No");
    await userEvent.type(box, "   ");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);
    await userEvent.type(box, "zz");
    expect(await screen.findByText("Sonuç yok.")).toBeInTheDocument();
    // It stays open when the box loses the focus.
    fireEvent.blur(box);
    expect(screen.getByRole("listbox")).toBeInTheDocument();
  });

  it("shows the failure, not Sonuç yok., once the query has failed twice", async () => {
    const { bridge } = await startApp(
      frameAnswer((cmd) => {
        if (cmd === "plugin:sql|select") throw "database is locked";
        return null;
      }),
    );
    await userEvent.type(await screen.findByLabelText("Etiket No"), "7");
    const list = screen.getByRole("listbox");
    // While the retry is pending the list is not settled and claims no empty result.
    expect(list).toHaveAttribute("data-state", "loading");
    expect(list).toHaveTextContent("Aranıyor…");
    await waitFor(() => expect(list).toHaveAttribute("data-state", "error"), { timeout: 4000 });
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(2);
    expect(within(list).getByRole("alert")).toHaveTextContent("Arama yapılamadı: database is locked");
    expect(screen.queryByText("Sonuç yok.")).toBeNull();
  });

  it.each([
    ["rows", () => hits, "A12Apple iPhone 13Stokta120RedmiSatıldı"],
    ["no rows", () => [], "Sonuç yok."],
  ])("with %s: loading until the answer, then done", async (_name, rows, text) => {
    const answer = deferred<unknown>();
    await startApp(frameAnswer((cmd) => (cmd === "plugin:sql|select" ? answer.promise : null)));
    await userEvent.type(await screen.findByLabelText("Etiket No"), "12");
    const list = screen.getByRole("listbox");
    expect(list).toHaveAttribute("data-state", "loading");
    expect(list).toHaveAttribute("aria-busy", "true");
    expect(list).toHaveTextContent("Aranıyor…");
    answer.resolve(rows());
    await waitFor(() => expect(list).toHaveAttribute("data-state", "done"));
    expect(list).toHaveAttribute("aria-busy", "false");
    expect(list).toHaveTextContent(text);
  });
});
