import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { deferred, type Answer } from "../../test/fakeBridge";
import { frameAnswer, renderRoot } from "../../test/renderFrame";
import type { PalettePhone } from "./paletteSearch";
import { IMEI_LOOKUP_SQL } from "./imeiLookup";

const IMEI = "356938035643809";

async function startFrame(answer: Answer = () => []) {
  const { bridge, useUiStore } = renderRoot(frameAnswer(answer));
  await screen.findByLabelText("Kenar çubuğunu daralt");
  // Let the frame's effects (the key listener among them) run before the first key.
  await act(async () => {});
  return { bridge, useUiStore };
}

// The capture's own look-ups; the quick purchase it opens runs look-ups of its own.
const imeiLookups = (bridge: { callsOf(cmd: string): { args: Record<string, unknown> }[] }) =>
  bridge.callsOf("plugin:sql|select").filter((c) => c.args.query === IMEI_LOOKUP_SQL);

const key = (k: string, init: KeyboardEventInit = {}, target: Element | Window = document.body) =>
  fireEvent.keyDown(target, { key: k, bubbles: true, cancelable: true, ...init });

afterEach(() => {
  vi.useRealTimers();
  window.location.hash = "";
});

describe("global shortcuts in the frame", () => {
  it.each([
    ["1", "#/"],
    ["2", "#/telefonlar"],
    ["0", "#/gecmis-raporlar"],
    ["9", "#/bekleyen-odemeler"],
  ])("Ctrl+%s opens %s, also from inside a text field", async (digit, hash) => {
    await startFrame();
    key("4", { ctrlKey: true });
    expect(window.location.hash).toBe("#/satislar");
    key(digit, { ctrlKey: true }, screen.getByLabelText("Etiket No"));
    expect(window.location.hash).toBe(hash);
  });

  it.each([
    ["Ctrl+Shift+1", { ctrlKey: true, shiftKey: true }],
    ["Cmd+1", { metaKey: true }],
  ])("%s does not navigate", async (_name, mods) => {
    await startFrame();
    key("2", { ctrlKey: true });
    key("1", mods);
    expect(window.location.hash).toBe("#/telefonlar");
  });

  it("cancels the default action of a shortcut, and of nothing else", async () => {
    await startFrame();
    expect(key("b", { ctrlKey: true })).toBe(false);
    expect(key("F5")).toBe(true);
    expect(key("k", { metaKey: true })).toBe(true);
  });

  it("Ctrl+B collapses and expands the sidebar and stores it", async () => {
    const { useUiStore } = await startFrame();
    key("B", { ctrlKey: true, shiftKey: true });
    expect(useUiStore.getState().sidebarCollapsed).toBe(true);
    expect(window.localStorage.getItem("sidebarCollapsed")).toBe("1");
    key("b", { ctrlKey: true });
    expect(window.localStorage.getItem("sidebarCollapsed")).toBe("0");
  });

  it("F2 opens the quick purchase with no IMEI, with any modifier", async () => {
    const { useUiStore } = await startFrame();
    key("F2", { shiftKey: true, altKey: true });
    expect(useUiStore.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: null });
  });

  it("F3 goes to the sales checkout, also when the sales page is already open", async () => {
    await startFrame();
    key("4", { ctrlKey: true });
    expect(window.history.state?.usr ?? null).toBeNull();
    key("F3");
    expect(window.location.hash).toBe("#/satislar");
    expect(window.history.state?.usr).toEqual({ mode: "checkout" });
  });

  it("F4 opens the palette and leaves it open; Ctrl+K in its input closes it", async () => {
    const { useUiStore } = await startFrame();
    key("F4");
    const input = await screen.findByPlaceholderText("IMEI, model, kişi veya komut yaz…");
    expect(input).toHaveFocus();
    key("F4", {}, input);
    expect(useUiStore.getState().commandOpen).toBe(true);
    key("k", { ctrlKey: true }, input);
    expect(useUiStore.getState().commandOpen).toBe(false);
    expect(screen.queryByTestId("command-palette")).toBeNull();
    key("K", { ctrlKey: true });
    expect(useUiStore.getState().commandOpen).toBe(true);
  });

  it("Command with K does nothing", async () => {
    const { useUiStore } = await startFrame();
    key("k", { metaKey: true });
    expect(useUiStore.getState().commandOpen).toBe(false);
  });
});

describe("barcode capture in the frame", () => {
  /** Types digits one key every `gap` ms on the fake clock. */
  function scan(digits: string, gap: number, target: Element | Window = document.body) {
    for (const d of digits) {
      key(d, {}, target);
      vi.advanceTimersByTime(gap);
    }
  }

  it("opens the card of the phone that has the scanned IMEI, looking in imei1 and imei2", async () => {
    const { bridge, useUiStore } = await startFrame((cmd) => (cmd === "plugin:sql|select" ? [{ id: 42 }] : null));
    vi.useFakeTimers({ toFake: ["Date"] });
    scan(IMEI, 30);
    await act(async () => {});
    const lookups = imeiLookups(bridge);
    expect(lookups.map((c) => c.args)).toEqual([
      {
        db: "sqlite:kivo.db",
        query: "SELECT id FROM phones WHERE (imei1 = $1 OR imei2 = $1) AND deleted_at IS NULL",
        values: [IMEI],
      },
    ]);
    expect(useUiStore.getState().phoneDrawerId).toBe(42);
    expect(useUiStore.getState().quickPurchaseOpen).toBe(false);
  });

  it("says an unknown IMEI is not registered and opens the quick purchase with it", async () => {
    const { useUiStore } = await startFrame((cmd) => (cmd === "plugin:sql|select" ? [] : null));
    vi.useFakeTimers({ toFake: ["Date"] });
    scan(IMEI, 400);
    await act(async () => {});
    expect(await screen.findByText("IMEI kayıtlı değil: …643809")).toBeInTheDocument();
    expect(useUiStore.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: IMEI, phoneDrawerId: null });
  });

  it.each([["a 401 ms pause after fourteen digits drops them; the next fifteen are looked up once", "35693803564380", 401]])(
    "%s",
    async (_name, first, pause) => {
      const { bridge } = await startFrame((cmd) => (cmd === "plugin:sql|select" ? [] : null));
      vi.useFakeTimers({ toFake: ["Date"] });
      scan(first, 10);
      vi.advanceTimersByTime(pause - 10);
      scan(IMEI, 10);
      await act(async () => {});
      expect(imeiLookups(bridge).map((c) => c.args.values)).toEqual([[IMEI]]);
    },
  );

  it("times the keys as they were pressed: fifteen pressed 10 ms apart and handled 500 ms apart are one scan", async () => {
    const { bridge } = await startFrame((cmd) => (cmd === "plugin:sql|select" ? [] : null));
    vi.useFakeTimers({ toFake: ["Date"] });
    const pressed = [...IMEI].map((d) => {
      const event = new KeyboardEvent("keydown", { key: d, bubbles: true, cancelable: true });
      vi.advanceTimersByTime(10);
      return event;
    });
    for (const event of pressed) {
      fireEvent(document.body, event);
      vi.advanceTimersByTime(500);
    }
    await act(async () => {});
    expect(imeiLookups(bridge).map((c) => c.args.values)).toEqual([[IMEI]]);
  });

  it("types into a focused text field and triggers nothing", async () => {
    const { bridge, useUiStore } = await startFrame();
    vi.useFakeTimers({ toFake: ["Date"] });
    scan(IMEI, 10, screen.getByLabelText("Etiket No"));
    await act(async () => {});
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);
    expect(useUiStore.getState().quickPurchaseOpen).toBe(false);
  });

  it("keeps the digits across a navigation by Ctrl+digit", async () => {
    const { bridge } = await startFrame((cmd) => (cmd === "plugin:sql|select" ? [] : null));
    vi.useFakeTimers({ toFake: ["Date"] });
    scan(IMEI.slice(0, 7), 10);
    key("3", { ctrlKey: true });
    await act(async () => {});
    scan(IMEI.slice(7), 10);
    await act(async () => {});
    expect(imeiLookups(bridge).map((c) => c.args.values)).toEqual([[IMEI]]);
  });

  it("does nothing when the lookup fails, and the next scan starts afresh", async () => {
    let fail = true;
    const { bridge, useUiStore } = await startFrame((cmd) => {
      if (cmd !== "plugin:sql|select") return null;
      if (fail) throw "database is locked";
      return [{ id: 5 }];
    });
    vi.useFakeTimers({ toFake: ["Date"] });
    scan(IMEI, 10);
    await act(async () => {});
    expect(useUiStore.getState()).toMatchObject({ phoneDrawerId: null, quickPurchaseOpen: false, toasts: [] });
    fail = false;
    scan(IMEI, 10);
    await act(async () => {});
    expect(imeiLookups(bridge)).toHaveLength(2);
    expect(useUiStore.getState().phoneDrawerId).toBe(5);
  });
});

describe("command palette", () => {
  const phones: PalettePhone[] = [
    {
      id: 7,
      imei1: IMEI,
      brand_name: "Apple",
      model_name: "iPhone 13",
      storage_gb: 128,
      color: "Mavi",
      status: "sold",
      total_cost: 1500050,
    },
    { id: 3, imei1: null, brand_name: "Samsung", model_name: "S21", storage_gb: 0, color: "Gri", status: "in_stock", total_cost: null },
  ];

  async function openPalette(answer: Answer = () => []) {
    const started = await startFrame(answer);
    await userEvent.click(screen.getByText("IMEI, model, kişi ara…"));
    const input = await screen.findByPlaceholderText("IMEI, model, kişi veya komut yaz…");
    return { ...started, input };
  }

  const entries = () => screen.getAllByRole("option").map((o) => o.textContent);

  it("shows both actions and the seven pages when empty", async () => {
    const { bridge } = await openPalette();
    expect(entries()).toEqual([
      "Hızlı AlışF2",
      "Temayı değiştir",
      "Dashboard",
      "Telefonlar",
      "Alışlar",
      "Satışlar",
      "Garanti",
      "Kasa",
      "Ayarlar",
    ]);
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);
  });

  it.each([
    ["kasa", "Kasa"],
    ["tema", "Temayı değiştir"],
    ["yeni", "Hızlı AlışF2"],
  ])("typing %s puts %s first", async (text, first) => {
    const { input } = await openPalette();
    await userEvent.type(input, text);
    expect(entries()[0]).toBe(first);
  });

  it("searches no phone for one character and filters the entries by it", async () => {
    const { bridge, input } = await openPalette();
    await userEvent.type(input, "q");
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);
    expect(screen.getByText("Sonuç yok.")).toBeInTheDocument();
  });

  it("shows found phones with every action and page unfiltered, the cost in full even in privacy mode", async () => {
    const { bridge, input, useUiStore } = await openPalette((cmd) => (cmd === "plugin:sql|select" ? phones : null));
    act(() => useUiStore.getState().togglePrivacyMode());
    await userEvent.type(input, "Mavi");
    await screen.findByText("iPhone 13", { exact: false });
    const call = bridge.callsOf("plugin:sql|select").at(-1)!;
    const query = String(call.args.query).replace(/\s+/g, " ");
    expect(call.args.values).toEqual(["%Mavi%"]);
    for (const match of ["p.imei1 LIKE $1", "p.imei2 LIKE $1", "(b.name || ' ' || p.model) LIKE $1", "p.color LIKE $1"]) {
      expect(query).toContain(match);
    }
    expect(query).toContain("ORDER BY p.updated_at DESC, p.id DESC LIMIT 8");
    expect(entries()).toEqual([
      "Apple iPhone 13128GB Mavi…643809Satıldı₺15.000,50",
      "Samsung S21GriStokta",
      "Hızlı AlışF2",
      "Temayı değiştir",
      "Dashboard",
      "Telefonlar",
      "Alışlar",
      "Satışlar",
      "Garanti",
      "Kasa",
      "Ayarlar",
    ]);
    // The first entry is highlighted after the text changes.
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");
  });

  it("opens a found phone's card and closes", async () => {
    const { input, useUiStore } = await openPalette((cmd) => (cmd === "plugin:sql|select" ? phones : null));
    await userEvent.type(input, "S21");
    await userEvent.click(await screen.findByText("S21", { exact: false }));
    expect(useUiStore.getState()).toMatchObject({ phoneDrawerId: 3, commandOpen: false });
  });

  it.each([
    ["3569", "3569"],
    ["35693803564380912", "35693803564380912"],
    ["hız", null],
    ["yeni", null],
  ])("Hızlı Alış after typing %j opens the quick purchase with IMEI %j", async (typed, imei) => {
    const { input, useUiStore } = await openPalette();
    await userEvent.type(input, typed);
    await userEvent.click(screen.getByText("Hızlı Alış"));
    expect(useUiStore.getState()).toMatchObject({ quickPurchaseOpen: true, quickPurchaseImei: imei, commandOpen: false });
  });

  it("keeps Hızlı Alış for typed digits that find no phone, and hides what does not match them", async () => {
    const { input } = await openPalette(() => []);
    await userEvent.type(input, "3569");
    expect(entries()).toEqual(["Hızlı AlışF2"]);
  });

  it("Enter runs the highlighted entry and arrows move the highlight", async () => {
    const { input } = await openPalette();
    await userEvent.type(input, "sayfa");
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}{Enter}");
    expect(window.location.hash).toBe("#/telefonlar");
  });

  it("switches the theme and closes", async () => {
    const { input, useUiStore } = await openPalette();
    await userEvent.type(input, "tema{Enter}");
    expect(useUiStore.getState()).toMatchObject({ theme: "dark", commandOpen: false });
  });

  it("closes on Escape and on the backdrop, and reopens with an empty input", async () => {
    const { input, useUiStore } = await openPalette();
    await userEvent.type(input, "kasa");
    await userEvent.keyboard("{Escape}");
    expect(useUiStore.getState().commandOpen).toBe(false);
    key("k", { ctrlKey: true });
    expect(await screen.findByPlaceholderText("IMEI, model, kişi veya komut yaz…")).toHaveValue("");
    await userEvent.click(screen.getByTestId("palette-backdrop"));
    expect(screen.queryByTestId("command-palette")).toBeNull();
  });

  it("highlights the first phone when the found phones arrive after the text changed, so Enter opens its card", async () => {
    const answer = deferred<PalettePhone[]>();
    const { input, useUiStore } = await openPalette((cmd) => (cmd === "plugin:sql|select" ? answer.promise : null));
    await userEvent.type(input, "sa");
    // Until the phones come, the filter ranks the typed letters and highlights its first entry.
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");
    expect(screen.getAllByRole("option")[0]).not.toHaveTextContent("iPhone");
    await act(async () => answer.resolve(phones));
    await screen.findByText("S21", { exact: false });
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");
    expect(screen.getAllByRole("option")[0]).toHaveTextContent("Apple iPhone 13");
    await userEvent.keyboard("{Enter}");
    expect(useUiStore.getState()).toMatchObject({ phoneDrawerId: 7, quickPurchaseOpen: false, commandOpen: false });
  });

  it.each([
    ["a filtered text", "kasa", "Kasa"],
    ["a text that found phones", "S21", "Apple iPhone 13128GB Mavi…643809Satıldı₺15.000,50"],
  ])("puts the entries back in their own order once %s is cleared", async (_name, text, first) => {
    const { input } = await openPalette((cmd, args) =>
      cmd === "plugin:sql|select" && String((args.values as string[])[0]).includes("S2") ? phones : [],
    );
    await userEvent.type(input, text);
    await waitFor(() => expect(entries()[0]).toBe(first));
    await userEvent.type(input, "{Backspace}".repeat(text.length));
    expect(input).toHaveValue("");
    expect(entries()).toEqual([
      "Hızlı AlışF2",
      "Temayı değiştir",
      "Dashboard",
      "Telefonlar",
      "Alışlar",
      "Satışlar",
      "Garanti",
      "Kasa",
      "Ayarlar",
    ]);
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");
  });

  it("filters again when the phone search fails", async () => {
    const { input } = await openPalette((cmd) => {
      if (cmd === "plugin:sql|select") throw "database is locked";
      return null;
    });
    await userEvent.type(input, "kasa");
    expect(entries()[0]).toBe("Kasa");
    const all = screen.getAllByRole("option");
    expect(all.length).toBeLessThan(9);
    expect(within(screen.getByTestId("command-palette")).queryByText("Telefonlar", { selector: "[cmdk-group-heading]" })).toBeNull();
  });
});
