import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../shell";
import { deferred, installFakeBridge, type Answer } from "../test/fakeBridge";
import { VuredoAccessSection } from "./VuredoAccessSection";
import * as access from "./vuredoAccess";
import type { PairedDevice } from "./vuredoAccess";
import { thrown } from "../test/throwingBridge";
import { axeViolations } from "../test/axe";

vi.mock("../bridge", async (importOriginal) =>
  (await import("../test/throwingBridge")).throwingBridge(importOriginal as () => Promise<typeof import("../bridge")>),
);

const uiStart = useUiStore.getState();

afterEach(() => {
  thrown.byCommand.clear();
  useUiStore.setState(uiStart, true);
  vi.useRealTimers();
});

const QR = '<svg xmlns="http://www.w3.org/2000/svg" data-qr="yes" width="261" height="261"></svg>';

const device = (id: number, name: string, extra: Partial<PairedDevice> = {}): PairedDevice => ({
  id,
  name,
  platform: "ios",
  created_at: "2026-12-16 10:00:00",
  last_seen_at: "2026-12-16 11:30:00",
  last_ip: "192.168.1.33",
  ...extra,
});

/**
 * A small stand-in for the native server commands: it keeps whether the server runs, on which port,
 * the devices and the certificate, and answers as the commands would. `fail` makes a command reject
 * with the given message.
 */
function fakeServer(start: { devices?: PairedDevice[]; urls?: string[]; mdnsHost?: string | null; runningOn?: number } = {}) {
  const state = {
    running: start.runningOn !== undefined,
    port: start.runningOn ?? 0,
    storedPort: 8443,
    urls: start.urls ?? ["192.168.1.20"],
    mdnsHost: start.mdnsHost === undefined ? "kivo-dukkan.local" : start.mdnsHost,
    fingerprint: "AA:BB:CC:01",
    devices: start.devices ?? [],
    pins: 0,
    fail: {} as Record<string, string>,
  };
  const answer: Answer = (cmd, args) => {
    if (state.fail[cmd] !== undefined) throw state.fail[cmd];
    switch (cmd) {
      case "server_status":
        return state.running
          ? {
              running: true,
              port: state.port,
              urls: state.urls.map((a) => `https://${a}:${state.port}`),
              fingerprint: state.fingerprint,
              deviceCount: state.devices.length,
              mdnsHost: state.mdnsHost,
            }
          : {
              running: false,
              port: state.storedPort,
              urls: [],
              fingerprint: null,
              deviceCount: state.devices.length,
              mdnsHost: null,
            };
      case "server_list_devices":
        return state.devices;
      case "server_start":
        state.running = true;
        state.port = (args.port as number | null) ?? state.storedPort;
        state.storedPort = state.port;
        return null;
      case "server_stop":
        state.running = false;
        return null;
      case "server_new_pairing":
        if (!state.running) throw "Önce mobil erişimi açın.";
        state.pins += 1;
        return { pin: `00012${state.pins}`, expiresInSecs: 300, qrSvg: QR, payload: "{}" };
      case "server_cancel_pairing":
        return null;
      case "server_revoke_device":
        state.devices = state.devices.filter((d) => d.id !== args.deviceId);
        return null;
      case "server_regenerate_certificate":
        state.fingerprint = "DD:EE:FF:02";
        return state.fingerprint;
      case "open_data_folder":
        return null;
      case "plugin:sql|load":
        return "sqlite:kivo.db";
    }
    throw `unexpected command ${cmd}`;
  };
  return { state, answer };
}

function renderSection(server: ReturnType<typeof fakeServer>) {
  const bridge = installFakeBridge(server.answer);
  render(<VuredoAccessSection />);
  return bridge;
}

const toasts = () => useUiStore.getState().toasts.map((t) => [t.kind, t.title]);
const portField = () => screen.getByLabelText("Port") as HTMLInputElement;
const settle = () => act(async () => {});

describe("the section's rules", () => {
  it("keeps only the digits of a typed port", () => {
    const cases: [string, string][] = [
      ["8443", "8443"],
      ["84a43", "8443"],
      [" 9 000 ", "9000"],
      ["-1024", "1024"],
      ["abc", ""],
      ["", ""],
    ];
    for (const [typed, kept] of cases) expect(access.portDigits(typed), typed).toBe(kept);
  });

  it("accepts ports 1024 to 65535 only", () => {
    const cases: [string, number | null][] = [
      ["", null],
      ["0", null],
      ["1023", null],
      ["1024", 1024],
      ["8443", 8443],
      ["65535", 65535],
      ["65536", null],
      ["99999999", null],
      ["08443", 8443],
    ];
    for (const [text, port] of cases) expect(access.portOf(text), text).toBe(port);
  });

  it("writes the countdown as minutes and two-digit seconds", () => {
    const cases: [number, string][] = [
      [300, "5:00"],
      [299, "4:59"],
      [61, "1:01"],
      [60, "1:00"],
      [9, "0:09"],
      [0, "0:00"],
    ];
    for (const [seconds, text] of cases) expect(access.countdownText(seconds), String(seconds)).toBe(text);
  });

  it("describes a device by platform, last connection and address", () => {
    const cases: [PairedDevice, string][] = [
      [device(1, "A"), "ios · son bağlantı 2026-12-16 11:30:00 · 192.168.1.33"],
      [device(2, "B", { platform: null, last_seen_at: null, last_ip: null }), "bilinmeyen cihaz · son bağlantı hiç"],
      [device(3, "C", { platform: "web", last_ip: null }), "web · son bağlantı 2026-12-16 11:30:00"],
    ];
    for (const [d, text] of cases) expect(access.deviceDetail(d), d.name).toBe(text);
  });

  it("calls each command with its argument keys", async () => {
    const bridge = installFakeBridge(() => null);
    const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [access.serverStatus, "server_status", {}],
      [() => access.serverStart(9000), "server_start", { port: 9000 }],
      [() => access.serverStart(null), "server_start", { port: null }],
      [access.serverStop, "server_stop", {}],
      [access.serverNewPairing, "server_new_pairing", {}],
      [access.serverCancelPairing, "server_cancel_pairing", {}],
      [access.serverListDevices, "server_list_devices", {}],
      [() => access.serverRevokeDevice(42), "server_revoke_device", { deviceId: 42 }],
      [access.serverRegenerateCertificate, "server_regenerate_certificate", {}],
    ];
    for (const [call] of cases) await call();
    expect(bridge.calls).toEqual(cases.map(([, cmd, args]) => ({ cmd, args })));
  });
});

describe("VuredoAccessSection", () => {
  it("leaves the port empty until the status arrives, then shows the stored port", async () => {
    const status = deferred<unknown>();
    const server = fakeServer();
    installFakeBridge((cmd, args) => (cmd === "server_status" ? status.promise : server.answer(cmd, args)));
    render(<VuredoAccessSection />);
    expect(portField()).toHaveValue("");
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Kapalı");
    await act(async () => status.resolve(server.answer("server_status", {})));
    expect(portField()).toHaveValue("8443");
    expect(screen.getByText("Eşleşmiş cihazlar (0)")).toBeInTheDocument();
    expect(screen.getByText("Henüz eşleşmiş cihaz yok.")).toBeInTheDocument();
    expect(screen.queryByText("Yeni cihaz ekle")).not.toBeInTheDocument();
    expect(screen.queryByText("Bağlantı adresleri")).not.toBeInTheDocument();
  });

  it("drops every character of the port field that is not a digit", async () => {
    renderSection(fakeServer());
    await settle();
    await userEvent.clear(portField());
    await userEvent.type(portField(), "90x01");
    expect(portField()).toHaveValue("9001");
  });

  it("refuses a port outside 1024–65535 without calling the server", async () => {
    for (const typed of ["1023", ""]) {
      const bridge = renderSection(fakeServer());
      await settle();
      await userEvent.clear(portField());
      if (typed) await userEvent.type(portField(), typed);
      await userEvent.click(screen.getByText("Aç"));
      expect(bridge.callsOf("server_start"), typed).toHaveLength(0);
      expect(toasts(), typed).toEqual([["error", "Port 1024–65535 arasında olmalıdır."]]);
      expect(screen.getByText("Aç")).toBeEnabled();
      useUiStore.setState(uiStart, true);
      document.body.innerHTML = "";
    }
  });

  it("switches on at the typed port and shows how to reach it", async () => {
    const server = fakeServer();
    const bridge = renderSection(server);
    await settle();
    await userEvent.clear(portField());
    await userEvent.type(portField(), "65535");
    await userEvent.click(screen.getByText("Aç"));
    expect(bridge.callsOf("server_start").map((c) => c.args)).toEqual([{ port: 65535 }]);
    expect(toasts()).toEqual([["success", "Mobil erişim açıldı."]]);
    expect(bridge.callsOf("server_status")).toHaveLength(2);
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Açık");
    expect(portField()).toBeDisabled();
    expect(portField()).toHaveValue("65535");
    expect(screen.getByText("Kapat")).toBeInTheDocument();
    expect(screen.getByText("Yeni cihaz ekle")).toBeInTheDocument();
    const addresses = screen.getByRole("list", { name: "Bağlantı adresleri" });
    expect(within(addresses).getByText("https://192.168.1.20:65535")).toBeInTheDocument();
    expect(screen.getByText("kivo-dukkan.local")).toBeInTheDocument();
    expect(screen.getByText(/modem yeniden başlatılıp IP değişse bile/)).toBeInTheDocument();
    expect(screen.getByTestId("server-fingerprint")).toHaveTextContent("AA:BB:CC:01");
  });

  it("shows a start failure's message, clears busy and does not refresh", async () => {
    const server = fakeServer();
    server.state.fail.server_start = "8443 portu başka bir program tarafından kullanılıyor. Ayarlardan farklı bir port seçin.";
    const bridge = renderSection(server);
    await settle();
    await userEvent.click(screen.getByText("Aç"));
    expect(toasts()).toEqual([["error", server.state.fail.server_start]]);
    expect(bridge.callsOf("server_status")).toHaveLength(1);
    expect(screen.getByText("Aç")).toBeEnabled();
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Kapalı");
  });

  it("ignores a second click while a start is in flight", async () => {
    const server = fakeServer();
    const started = deferred<null>();
    const bridge = installFakeBridge((cmd, args) => (cmd === "server_start" ? started.promise : server.answer(cmd, args)));
    render(<VuredoAccessSection />);
    await settle();
    const button = screen.getByText("Aç");
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button).toBeDisabled();
    expect(screen.getByText("Sertifikayı yenile")).toBeDisabled();
    server.state.running = true;
    server.state.port = 8443;
    await act(async () => started.resolve(null));
    expect(bridge.callsOf("server_start")).toHaveLength(1);
    expect(screen.getByText("Kapat")).toBeEnabled();
  });

  it("switches off, hides the addresses and keeps the device list", async () => {
    const server = fakeServer({ devices: [device(7, "Ayşe'nin telefonu")], runningOn: 9443 });
    renderSection(server);
    await settle();
    expect(screen.getByText("Bağlantı adresleri")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Kapat"));
    expect(toasts()).toEqual([["info", "Mobil erişim kapatıldı."]]);
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Kapalı");
    expect(screen.queryByText("Bağlantı adresleri")).not.toBeInTheDocument();
    expect(screen.queryByTestId("server-fingerprint")).not.toBeInTheDocument();
    expect(screen.getByText("Ayşe'nin telefonu")).toBeInTheDocument();
    expect(portField()).toBeEnabled();
    expect(portField()).toHaveValue("9443");
  });

  it("warns when there is no local address and still names the host", async () => {
    const server = fakeServer({ urls: [], runningOn: 8443 });
    renderSection(server);
    await settle();
    expect(screen.getByText(/^Yerel ağ bağlantısı bulunamadı\./)).toBeInTheDocument();
    expect(screen.queryByRole("list", { name: "Bağlantı adresleri" })).not.toBeInTheDocument();
    expect(screen.getByText("kivo-dukkan.local")).toBeInTheDocument();
  });

  it("shows a dash for a missing fingerprint and no host line without a host", async () => {
    const server = fakeServer({ mdnsHost: null, runningOn: 8443 });
    installFakeBridge((cmd, args) =>
      cmd === "server_status" ? { ...(server.answer(cmd, args) as object), fingerprint: null } : server.answer(cmd, args),
    );
    render(<VuredoAccessSection />);
    await settle();
    expect(screen.getByTestId("server-fingerprint")).toHaveTextContent(/^—$/);
    expect(screen.queryByText(/Ağ adı:/)).not.toBeInTheDocument();
  });

  it("copies an address to the clipboard", async () => {
    const server = fakeServer({ urls: ["192.168.1.20", "10.0.0.5"], runningOn: 8443 });
    renderSection(server);
    await settle();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await userEvent.click(screen.getAllByLabelText("Kopyala")[1]);
    expect(writeText).toHaveBeenCalledWith("https://10.0.0.5:8443");
    expect(toasts()).toEqual([["info", "Adres kopyalandı"]]);
  });

  it("opens the pairing dialog with the QR picture, the PIN and a countdown that closes it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const server = fakeServer({ runningOn: 8443 });
    const bridge = renderSection(server);
    await settle();
    fireEvent.click(screen.getByText("Yeni cihaz ekle"));
    await settle();
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Telefonu eşleştir")).toBeInTheDocument();
    expect(within(dialog).getByTestId("pairing-qr").innerHTML).toBe(QR);
    expect(within(dialog).getByTestId("pairing-pin")).toHaveTextContent("000121");
    expect(within(dialog).getByText("Elle girmek için PIN")).toBeInTheDocument();
    expect(within(dialog).getByText("Ayarlar → Bilgisayara bağlan")).toBeInTheDocument();
    expect(within(dialog).getByTestId("pairing-countdown")).toHaveTextContent("5:00 içinde geçersiz olacak");
    await act(async () => vi.advanceTimersByTime(1000));
    expect(within(dialog).getByTestId("pairing-countdown")).toHaveTextContent("4:59 içinde geçersiz olacak");
    await act(async () => vi.advanceTimersByTime(298_000));
    expect(screen.getByTestId("pairing-countdown")).toHaveTextContent("0:01 içinde geçersiz olacak");
    const statusCalls = bridge.callsOf("server_status").length;
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("server_status").length).toBe(statusCalls + 1);
    expect(bridge.callsOf("server_cancel_pairing")).toHaveLength(0);
  });

  it("never paints a countdown other than the invite's own time when the dialog opens", async () => {
    const server = fakeServer({ runningOn: 8443 });
    renderSection(server);
    await settle();
    // Every text the countdown ever held, including ones replaced before the test could look.
    const seen: string[] = [];
    const collect = (records: MutationRecord[]) => {
      for (const record of records) {
        if (record.type === "characterData" && record.oldValue) seen.push(record.oldValue);
        for (const node of record.addedNodes) {
          const countdown =
            node instanceof Element
              ? node.matches('[data-testid="pairing-countdown"]')
                ? node
                : node.querySelector('[data-testid="pairing-countdown"]')
              : null;
          if (countdown?.textContent) seen.push(countdown.textContent);
        }
      }
    };
    const observer = new MutationObserver(collect);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, characterDataOldValue: true });
    fireEvent.click(screen.getByText("Yeni cihaz ekle"));
    await settle();
    const shownNow = screen.getByTestId("pairing-countdown").textContent;
    collect(observer.takeRecords());
    observer.disconnect();
    expect(shownNow).toBe("5:00 içinde geçersiz olacak");
    expect(seen.filter((text) => text.includes("içinde geçersiz olacak") && text !== shownNow)).toEqual([]);
  });

  it("starts the countdown afresh for a new invite", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const server = fakeServer({ runningOn: 8443 });
    renderSection(server);
    await settle();
    fireEvent.click(screen.getByText("Yeni cihaz ekle"));
    await settle();
    await act(async () => vi.advanceTimersByTime(120_000));
    expect(screen.getByTestId("pairing-countdown")).toHaveTextContent("3:00");
    // A second invite replaces the first one's timer rather than running beside it.
    fireEvent.click(screen.getByText("Yeni cihaz ekle"));
    await settle();
    expect(screen.getByTestId("pairing-pin")).toHaveTextContent("000122");
    expect(screen.getByTestId("pairing-countdown")).toHaveTextContent("5:00");
    await act(async () => vi.advanceTimersByTime(200_000));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("withdraws the PIN when the user closes the dialog, however it is closed", async () => {
    const closers: [string, () => void][] = [
      ["close button", () => fireEvent.click(within(screen.getByRole("dialog")).getByLabelText("Kapat"))],
      ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
      ["outside", () => fireEvent.click(screen.getByTestId("modal-backdrop"))],
    ];
    for (const [how, close] of closers) {
      const server = fakeServer({ runningOn: 8443 });
      const bridge = renderSection(server);
      await settle();
      fireEvent.click(screen.getByText("Yeni cihaz ekle"));
      await settle();
      const before = bridge.callsOf("server_status").length;
      close();
      await settle();
      expect(screen.queryByRole("dialog"), how).not.toBeInTheDocument();
      expect(bridge.callsOf("server_cancel_pairing"), how).toHaveLength(1);
      expect(bridge.callsOf("server_status").length, how).toBe(before + 1);
      document.body.innerHTML = "";
    }
  });

  it("shows a pairing failure's message and opens no dialog", async () => {
    const server = fakeServer({ runningOn: 8443 });
    renderSection(server);
    await settle();
    server.state.running = false;
    await userEvent.click(screen.getByText("Yeni cihaz ekle"));
    expect(toasts()).toEqual([["error", "Önce mobil erişimi açın."]]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("lists the devices in the command's order and revokes one without asking", async () => {
    const server = fakeServer({
      devices: [device(9, "Mehmet iPhone"), device(4, "Tezgah tableti", { platform: null, last_seen_at: null, last_ip: null })],
    });
    const bridge = renderSection(server);
    await settle();
    expect(screen.getByText("Eşleşmiş cihazlar (2)")).toBeInTheDocument();
    const rows = within(screen.getByRole("list", { name: "Eşleşmiş cihazlar" })).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([
      "Mehmet iPhoneios · son bağlantı 2026-12-16 11:30:00 · 192.168.1.33Erişimi kes",
      "Tezgah tabletibilinmeyen cihaz · son bağlantı hiçErişimi kes",
    ]);
    // Each button is named by its own text first, then the device it cuts off.
    expect(await axeViolations(["label-content-name-mismatch"])).toEqual({});
    await userEvent.click(screen.getByLabelText("Erişimi kes: Tezgah tableti"));
    expect(bridge.callsOf("server_revoke_device").map((c) => c.args)).toEqual([{ deviceId: 4 }]);
    expect(toasts()).toEqual([["success", "Tezgah tableti erişimi kesildi."]]);
    expect(screen.getByText("Eşleşmiş cihazlar (1)")).toBeInTheDocument();
    expect(screen.queryByText("Tezgah tableti")).not.toBeInTheDocument();
  });

  it("shows a revocation failure's message and keeps the row", async () => {
    const server = fakeServer({ devices: [device(9, "Mehmet iPhone")] });
    server.state.fail.server_revoke_device = "Cihaz iptal edilemedi: disk I/O error";
    renderSection(server);
    await settle();
    await userEvent.click(screen.getByLabelText("Erişimi kes: Mehmet iPhone"));
    expect(toasts()).toEqual([["error", "Cihaz iptal edilemedi: disk I/O error"]]);
    expect(screen.getByText("Mehmet iPhone")).toBeInTheDocument();
  });

  it("renews the certificate only after the warning, and shows the new fingerprint", async () => {
    const server = fakeServer({ devices: [device(1, "A"), device(2, "B"), device(3, "C")], runningOn: 8443 });
    const bridge = renderSection(server);
    await settle();
    await userEvent.click(screen.getByText("Sertifikayı yenile"));
    let dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Eşleşmiş 3 cihazın tamamı bağlantısını kaybeder.")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByText("Vazgeç"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("server_regenerate_certificate")).toHaveLength(0);

    await userEvent.click(screen.getByText("Sertifikayı yenile"));
    dialog = screen.getByRole("dialog");
    await userEvent.click(within(dialog).getByText("Yine de yenile"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.callsOf("server_regenerate_certificate")).toHaveLength(1);
    expect(toasts()).toEqual([["success", "Yeni sertifika üretildi. Tüm cihazları yeniden eşleştirin."]]);
    expect(screen.getByTestId("server-fingerprint")).toHaveTextContent("DD:EE:FF:02");
    expect(screen.getByText("Sertifikayı yenile")).toBeEnabled();
  });

  it("renews while stopped and keeps the fingerprint hidden", async () => {
    const server = fakeServer();
    renderSection(server);
    await settle();
    await userEvent.click(screen.getByText("Sertifikayı yenile"));
    await userEvent.click(within(screen.getByRole("dialog")).getByText("Yine de yenile"));
    expect(toasts()).toEqual([["success", "Yeni sertifika üretildi. Tüm cihazları yeniden eşleştirin."]]);
    expect(screen.queryByTestId("server-fingerprint")).not.toBeInTheDocument();
  });

  it("shows a renewal failure's message and clears busy", async () => {
    const server = fakeServer();
    server.state.fail.server_regenerate_certificate = "Sertifika klasoru olusturulamadi: Permission denied";
    renderSection(server);
    await settle();
    await userEvent.click(screen.getByText("Sertifikayı yenile"));
    await userEvent.click(within(screen.getByRole("dialog")).getByText("Yine de yenile"));
    expect(toasts()).toEqual([["error", "Sertifika klasoru olusturulamadi: Permission denied"]]);
    expect(screen.getByText("Sertifikayı yenile")).toBeEnabled();
    expect(screen.getByText("Aç")).toBeEnabled();
  });

  it("keeps the old devices when their read fails, and still shows the status that arrived", async () => {
    const server = fakeServer({ devices: [device(9, "Mehmet iPhone")], runningOn: 8443 });
    renderSection(server);
    await settle();
    server.state.fail.server_list_devices = "Cihazlar okunamadı: no such table: paired_devices";
    await userEvent.click(screen.getByText("Kapat"));
    expect(toasts()).toEqual([
      ["info", "Mobil erişim kapatıldı."],
      ["error", "Durum okunamadı: Cihazlar okunamadı: no such table: paired_devices"],
    ]);
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Kapalı");
    expect(screen.getByText("Mehmet iPhone")).toBeInTheDocument();
  });

  it("keeps the old status when its read fails", async () => {
    const server = fakeServer({ devices: [device(9, "Mehmet iPhone")], runningOn: 8443 });
    renderSection(server);
    await settle();
    server.state.fail.server_status = "Durum alınamadı";
    await userEvent.click(screen.getByText("Kapat"));
    expect(toasts()).toEqual([
      ["info", "Mobil erişim kapatıldı."],
      ["error", "Durum okunamadı: Durum alınamadı"],
    ]);
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Açık");
  });

  it("shows a failure thrown as an Error by its message", async () => {
    thrown.byCommand.set("server_start", new Error("port dinlenemedi"));
    renderSection(fakeServer());
    await settle();
    await userEvent.click(screen.getByText("Aç"));
    expect(toasts()).toEqual([["error", "port dinlenemedi"]]);
  });

  it("opens the log folder and shows nothing when that fails", async () => {
    const server = fakeServer();
    const bridge = renderSection(server);
    await settle();
    await userEvent.click(screen.getByText("Log klasörünü aç"));
    server.state.fail.open_data_folder = "Klasör açılamadı";
    await userEvent.click(screen.getByText("Log klasörünü aç"));
    await settle();
    expect(bridge.callsOf("open_data_folder").map((c) => c.args)).toEqual([{ sub: "logs" }, { sub: "logs" }]);
    expect(toasts()).toEqual([]);
  });
});

describe("the section over a shop database that cannot be loaded", () => {
  it("still shows a running server, and asks for the devices only after the load", async () => {
    // The database is loaded once per page life, so this case needs a module graph whose load has
    // not happened yet.
    vi.resetModules();
    const { VuredoAccessSection: FreshSection } = await import("./VuredoAccessSection");
    const { useUiStore: freshUiStore } = await import("../shell");
    const server = fakeServer({ runningOn: 9443 });
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:sql|load") throw "Veritabanı açılamadı: disk I/O error";
      return server.answer(cmd, args);
    });
    render(<FreshSection />);
    await settle();
    expect(screen.getByTestId("server-badge")).toHaveTextContent("Açık");
    expect(portField()).toHaveValue("9443");
    expect(freshUiStore.getState().toasts.map((t) => [t.kind, t.title])).toEqual([
      ["error", "Durum okunamadı: Veritabanı açılamadı: disk I/O error"],
    ]);
    expect(bridge.callsOf("server_list_devices")).toEqual([]);
  });

  it("reads the devices once the first load has finished, so a first visit shows no refusal", async () => {
    vi.resetModules();
    const { VuredoAccessSection: FreshSection } = await import("./VuredoAccessSection");
    const { useUiStore: freshUiStore } = await import("../shell");
    const server = fakeServer({ devices: [device(9, "Mehmet iPhone")] });
    const load = deferred<string>();
    let loaded = false;
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:sql|load") return load.promise.then((db) => ((loaded = true), db));
      if (cmd === "server_list_devices" && !loaded) throw "Veritabanı yüklü değil";
      return server.answer(cmd, args);
    });
    render(<FreshSection />);
    await settle();
    expect(bridge.callsOf("server_list_devices")).toEqual([]);
    await act(async () => load.resolve("sqlite:kivo.db"));
    expect(await screen.findByText("Mehmet iPhone")).toBeInTheDocument();
    expect(freshUiStore.getState().toasts).toEqual([]);
  });
});
