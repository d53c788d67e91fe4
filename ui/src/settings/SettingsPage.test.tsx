import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../shell";
import { deferred, installFakeBridge, type Answer } from "../test/fakeBridge";
import { SettingsPage } from "./SettingsPage";
import { DEFAULT_UPDATE_HOST, updateHost, updateHostFrom } from "./updateHost";
import { useUpdateStore } from "./updateStore";

type Deferred = ReturnType<typeof deferred<void>>;

const uiStart = useUiStore.getState();
const updateStart = useUpdateStore.getState();

afterEach(() => {
  useUiStore.setState(uiStart, true);
  useUpdateStore.setState(updateStart, true);
});

const profile = { companyName: "Yıldız Telefon", ownerName: "Ayşe Kara", phone: "0555", city: "Samsun", completed: true };

const serverStopped = { running: false, port: 8443, urls: [], fingerprint: null, deviceCount: 0, mdnsHost: null };

/** Answers what the page asks on mount; anything else goes to `extra`. */
const pageAnswer =
  (extra: Answer = () => null): Answer =>
  (cmd, args) => {
    if (cmd === "get_shop_profile") return profile;
    if (cmd === "data_folder_path") return "/home/ayse/Library/Application Support/riv.ovadadurav.azo";
    if (cmd === "plugin:app|version") return "2.0.6";
    if (cmd === "server_status") return serverStopped;
    if (cmd === "server_list_devices") return [];
    return extra(cmd, args);
  };

function renderPage(answer: Answer) {
  const bridge = installFakeBridge(answer);
  render(<SettingsPage />);
  return bridge;
}

const section = (name: string) => screen.getByRole("region", { name });
const toastTitles = () => useUiStore.getState().toasts.map((t) => [t.kind, t.title]);

describe("SettingsPage", () => {
  it("shows the six sections in order", async () => {
    renderPage(pageAnswer());
    await act(async () => {});
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual([
      "Görünüm",
      "Firma Bilgileri",
      "Mobil Erişim",
      "Veri ve Log Konumu",
      "Güncellemeler",
      "Hakkında",
    ]);
  });

  it("starts every load at once and shows placeholders until each answers", async () => {
    const version = deferred<string>();
    const path = deferred<string>();
    const shop = deferred<typeof profile>();
    const bridge = renderPage((cmd) => {
      if (cmd === "plugin:app|version") return version.promise;
      if (cmd === "data_folder_path") return path.promise;
      if (cmd === "get_shop_profile") return shop.promise;
      if (cmd === "server_status") return serverStopped;
      if (cmd === "server_list_devices") return [];
      return null;
    });
    // The mobile access section's own reads are its test's business.
    const pageLoads = bridge.calls.map((c) => c.cmd).filter((cmd) => !/^(server_|plugin:sql\|)/.test(cmd));
    expect(pageLoads.sort()).toEqual(["data_folder_path", "get_shop_profile", "plugin:app|version", "plugin:app|version"].sort());
    expect(within(section("Güncellemeler")).getByText("Mevcut Sürüm …")).toBeInTheDocument();
    expect(within(section("Hakkında")).getByText("Sürüm …")).toBeInTheDocument();
    expect(screen.getByTestId("data-folder-path")).toHaveTextContent("…");
    expect(screen.getByLabelText("Yolu kopyala")).toBeDisabled();
    expect(screen.getByLabelText("Firma / Dükkân Adı")).toBeDisabled();
    expect(screen.getByText("Kaydet")).toBeDisabled();

    await act(async () => version.resolve("2.0.6"));
    expect(within(section("Güncellemeler")).getByText("Mevcut Sürüm 2.0.6")).toBeInTheDocument();
    expect(within(section("Hakkında")).getByText("Sürüm 2.0.6")).toBeInTheDocument();
    // The other two are still waiting.
    expect(screen.getByTestId("data-folder-path")).toHaveTextContent("…");
    expect(screen.getByText("Kaydet")).toBeDisabled();
  });
});

describe("Görünüm", () => {
  it("names the theme it switches to, and stores the choice", async () => {
    renderPage(pageAnswer());
    const card = section("Görünüm");
    await userEvent.click(within(card).getByText("Koyu tema"));
    expect(window.localStorage.getItem("theme")).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
    await userEvent.click(within(card).getByText("Açık tema"));
    expect(window.localStorage.getItem("theme")).toBe("light");
    expect(document.documentElement).not.toHaveClass("dark");
    expect(within(card).getByText("Koyu tema")).toBeInTheDocument();
  });
});

describe("Firma Bilgileri", () => {
  it("shows the loaded profile with its labels and placeholders", async () => {
    renderPage(pageAnswer());
    expect(await screen.findByDisplayValue("Yıldız Telefon")).toBeEnabled();
    const expected = [
      ["Firma / Dükkân Adı", "Yıldız Telefon", /^Örn\. \S+ Telefon$/],
      ["Yetkili Kişi", "Ayşe Kara", /^Örn\. \S+ \S+$/],
      ["Telefon", "0555", /^05xx xxx xx xx$/],
      ["İl / İlçe", "Samsun", /^Örn\. Samsun \/ Atakum$/],
    ] as const;
    for (const [label, value, placeholder] of expected) {
      const input = screen.getByLabelText(label);
      expect(input).toHaveValue(value);
      expect(input.getAttribute("placeholder")).toMatch(placeholder);
    }
  });

  it("saves the whole profile with the edits and shows the stored values", async () => {
    const bridge = renderPage(
      pageAnswer((cmd, args) => {
        if (cmd !== "save_shop_profile") return null;
        const sent = args.profile as typeof profile;
        return { ...sent, companyName: sent.companyName.trim() };
      }),
    );
    const name = await screen.findByDisplayValue("Yıldız Telefon");
    await userEvent.clear(name);
    await userEvent.type(name, "  Kara Telefon  ");
    await userEvent.click(screen.getByText("Kaydet"));

    expect(bridge.callsOf("save_shop_profile").map((c) => c.args)).toEqual([{ profile: { ...profile, companyName: "  Kara Telefon  " } }]);
    expect(await screen.findByDisplayValue("Kara Telefon")).toBeInTheDocument();
    expect(toastTitles()).toEqual([["success", "Firma bilgileri kaydedildi."]]);
  });

  it("shows a refusal under the inputs, without a toast, and keeps the edits", async () => {
    renderPage(
      pageAnswer((cmd) => {
        if (cmd === "save_shop_profile") throw "Firma adı boş olamaz.";
        return null;
      }),
    );
    const name = await screen.findByDisplayValue("Yıldız Telefon");
    await userEvent.clear(name);
    await userEvent.type(screen.getByLabelText("Yetkili Kişi"), " Bey");
    await userEvent.click(screen.getByText("Kaydet"));
    expect(await screen.findByText("Firma adı boş olamaz.")).toBeInTheDocument();
    expect(name).toHaveValue("");
    expect(screen.getByLabelText("Yetkili Kişi")).toHaveValue("Ayşe Kara Bey");
    expect(screen.getByText("Kaydet")).toBeEnabled();
    expect(toastTitles()).toEqual([]);
  });

  it("clears the last error when a new save starts", async () => {
    let refuse = true;
    renderPage(
      pageAnswer((cmd, args) => {
        if (cmd !== "save_shop_profile") return null;
        if (refuse) throw "Firma adı boş olamaz.";
        return args.profile;
      }),
    );
    await screen.findByDisplayValue("Yıldız Telefon");
    await userEvent.click(screen.getByText("Kaydet"));
    expect(await screen.findByText("Firma adı boş olamaz.")).toBeInTheDocument();
    refuse = false;
    await userEvent.click(screen.getByText("Kaydet"));
    await act(async () => {});
    expect(screen.queryByText("Firma adı boş olamaz.")).toBeNull();
  });

  it("runs one save at a time", async () => {
    const saved = deferred<typeof profile>();
    const bridge = renderPage(pageAnswer((cmd) => (cmd === "save_shop_profile" ? saved.promise : null)));
    await screen.findByDisplayValue("Yıldız Telefon");
    const button = screen.getByText("Kaydet");
    act(() => {
      button.click();
      button.click();
    });
    expect(screen.getByText("Kaydediliyor…")).toBeDisabled();
    expect(bridge.callsOf("save_shop_profile")).toHaveLength(1);
    await act(async () => saved.resolve(profile));
    expect(screen.getByText("Kaydet")).toBeEnabled();
  });

  it("stays disabled and silent when the profile cannot be read", async () => {
    renderPage((cmd) => {
      if (cmd === "get_shop_profile") throw "Profil okunamadı";
      return pageAnswer()(cmd, {});
    });
    await act(async () => {});
    for (const label of ["Firma / Dükkân Adı", "Yetkili Kişi", "Telefon", "İl / İlçe"]) {
      expect(screen.getByLabelText(label)).toBeDisabled();
      expect(screen.getByLabelText(label)).toHaveValue("");
    }
    expect(screen.getByText("Kaydet")).toBeDisabled();
    expect(screen.queryByText("Profil okunamadı")).toBeNull();
    expect(toastTitles()).toEqual([]);
  });
});

describe("Veri ve Log Konumu", () => {
  it.each([
    ["a finished write", (w: Deferred) => w.resolve(), [["info", "Klasör yolu kopyalandı"]]],
    ["a refused write", (w: Deferred) => w.reject(new DOMException("denied", "NotAllowedError")), [["error", "Klasör yolu kopyalanamadı"]]],
  ])("copies the path and reports %s once the write is over", async (_name, settle, toasts) => {
    const write = deferred<void>();
    const writeText = vi.fn(() => write.promise);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    try {
      renderPage(pageAnswer());
      const path = "/home/ayse/Library/Application Support/riv.ovadadurav.azo";
      expect(await screen.findByText(path)).toBeInTheDocument();
      await userEvent.click(screen.getByLabelText("Yolu kopyala"));
      expect(writeText).toHaveBeenCalledWith(path);
      // Nothing is claimed while the write is still on its way.
      expect(toastTitles()).toEqual([]);
      await act(async () => settle(write));
      expect(toastTitles()).toEqual(toasts);
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });

  it("reports a window without a clipboard as a failed copy", async () => {
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    try {
      renderPage(pageAnswer());
      await screen.findByText("/home/ayse/Library/Application Support/riv.ovadadurav.azo");
      await userEvent.click(screen.getByLabelText("Yolu kopyala"));
      await act(async () => {});
      expect(toastTitles()).toEqual([["error", "Klasör yolu kopyalanamadı"]]);
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });

  it("opens the data folder and its log folder, also before the path is known, and drops refusals", async () => {
    const bridge = renderPage((cmd) => {
      if (cmd === "data_folder_path") throw "yol yok";
      if (cmd === "open_data_folder") throw "Klasör açılamadı: xdg-open yok";
      return pageAnswer()(cmd, {});
    });
    await act(async () => {});
    expect(screen.getByTestId("data-folder-path")).toHaveTextContent("…");
    expect(screen.getByLabelText("Yolu kopyala")).toBeDisabled();
    await userEvent.click(screen.getByText("Veri klasörünü aç"));
    await userEvent.click(screen.getByText("Logları aç"));
    expect(bridge.callsOf("open_data_folder").map((c) => c.args)).toEqual([{ sub: null }, { sub: "logs" }]);
    expect(toastTitles()).toEqual([]);
  });
});

describe("Güncellemeler", () => {
  it("names the update host in its hint", () => {
    renderPage(pageAnswer());
    expect(
      within(section("Güncellemeler")).getByText(`Yeni sürümler ${updateHost} üzerinden denetlenir ve imzası doğrulanarak kurulur.`),
    ).toBeInTheDocument();
  });

  it("checks on request, spins meanwhile, ignores a second click, and says when nothing is new", async () => {
    const answer = deferred<null>();
    const bridge = renderPage(pageAnswer((cmd) => (cmd === "plugin:updater|check" ? answer.promise : null)));
    await userEvent.click(screen.getByText("Güncellemeleri Kontrol Et"));
    const button = screen.getByText("Kontrol ediliyor…");
    expect(button).toBeDisabled();
    expect(button.querySelector("svg")).toHaveClass("animate-spin");
    act(() => button.click());
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    await act(async () => answer.resolve(null));
    expect(screen.getByText("Güncellemeleri Kontrol Et")).toBeEnabled();
    expect(toastTitles()).toEqual([["info", "KIVO ZADUVA güncel — yeni sürüm yok."]]);
  });

  it("shows the failure of a manual check", async () => {
    renderPage(
      pageAnswer((cmd) => {
        if (cmd === "plugin:updater|check") throw "Güncelleme sunucularına ulaşılamadı";
        return null;
      }),
    );
    await userEvent.click(screen.getByText("Güncellemeleri Kontrol Et"));
    await act(async () => {});
    expect(toastTitles()).toEqual([["error", "Güncelleme kontrolü başarısız: Güncelleme sunucularına ulaşılamadı"]]);
  });
});

describe("Hakkında", () => {
  it("shows the logo, the name and the version", async () => {
    renderPage(pageAnswer());
    const card = section("Hakkında");
    const logo = within(card).getByAltText("KIVO ZADUVA");
    expect(logo).toHaveAttribute("draggable", "false");
    expect(within(card).getByText("Telefon Alım Satım Yönetim Sistemi")).toBeInTheDocument();
    expect(await within(card).findByText("Sürüm 2.0.6")).toBeInTheDocument();
  });
});

describe("updateHostFrom", () => {
  it.each([
    [undefined, DEFAULT_UPDATE_HOST],
    ["", DEFAULT_UPDATE_HOST],
    ["  ", DEFAULT_UPDATE_HOST],
    ["guncelleme.dukkan.net", "guncelleme.dukkan.net"],
    ["https://a.example.net/surum/latest.json;https://b.example.org/surum/latest.json", "a.example.net"],
    [" https://a.example.net:8443/surum/latest.json ; https://b.example.org/x", "a.example.net"],
    ["https://", DEFAULT_UPDATE_HOST],
  ])("%j → %s", (setting, host) => {
    expect(updateHostFrom(setting)).toBe(host);
  });
});
