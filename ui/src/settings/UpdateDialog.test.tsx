import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../shell";
import { deferred, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { UpdateChecker } from "./UpdateChecker";
import { UpdateDialog } from "./UpdateDialog";
import { useUpdateStore } from "./updateStore";

const startValues = useUpdateStore.getState();
const uiStart = useUiStore.getState();

afterEach(() => {
  useUpdateStore.setState(startValues, true);
  useUiStore.setState(uiStart, true);
});

const offered = { currentVersion: "2.0.6", version: "2.0.7", notes: null as string | null };

function showDialog(state: Partial<typeof startValues>) {
  useUpdateStore.setState({ info: offered, dialogOpen: true, ...state });
  render(<UpdateDialog />);
}

describe("UpdateDialog", () => {
  it("draws nothing while no update is known", () => {
    useUpdateStore.setState({ dialogOpen: true });
    render(<UpdateDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows both versions, and the notes exactly as written", () => {
    showDialog({ info: { ...offered, notes: "- Satış ekranı\n    - iki  boşluk" } });
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Yeni sürüm bulundu");
    expect(dialog).toHaveTextContent("Mevcut Sürüm2.0.6");
    expect(dialog).toHaveTextContent("Yeni Sürüm2.0.7");
    expect(screen.getByText("Sürüm Notları")).toBeInTheDocument();
    expect(screen.getByTestId("release-notes").textContent).toBe("- Satış ekranı\n    - iki  boşluk");
    expect(screen.getByText("Şimdi Güncelle")).toBeEnabled();
    expect(screen.queryByTestId("update-progress")).toBeNull();
  });

  it.each([
    ["absent", null],
    ["empty", ""],
  ])("has no notes block when the notes are %s", (_name, notes) => {
    showDialog({ info: { ...offered, notes } });
    expect(screen.queryByText("Sürüm Notları")).toBeNull();
  });

  it.each([
    [null, "İndiriliyor…", "35%"],
    [0, "İndiriliyor… %0", "0%"],
    [57, "İndiriliyor… %57", "57%"],
    [100, "İndiriliyor… %100", "100%"],
  ])("while downloading with progress %s reads %j with a bar of %s", (progress, label, width) => {
    showDialog({ downloading: true, progress });
    expect(screen.getByText(label)).toBeDisabled();
    expect(screen.getByText("Daha Sonra")).toBeDisabled();
    expect(screen.getByTestId("update-progress").style.width).toBe(width);
  });

  it("cannot be closed while downloading, by any of the three close requests", async () => {
    showDialog({ downloading: true });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByTestId("modal-backdrop"));
    fireEvent.click(screen.getByLabelText("Kapat"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(useUpdateStore.getState()).toMatchObject({ dialogOpen: true, info: offered });
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the overlay", () => fireEvent.click(screen.getByTestId("modal-backdrop"))],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Kapat"))],
    ["Daha Sonra", () => fireEvent.click(screen.getByText("Daha Sonra"))],
  ])("closes on %s when not downloading", (_name, close) => {
    showDialog({});
    act(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useUpdateStore.getState()).toMatchObject({ dialogOpen: false, info: null });
  });
});

describe("UpdateChecker with the updater plug-in", () => {
  function bridgeOffering(install: (bridge: FakeBridge, onEvent: number) => unknown) {
    const bridge: FakeBridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:updater|check") return { rid: 11, currentVersion: "2.0.6", version: "2.0.7", body: "Yenilikler", date: null };
      if (cmd === "plugin:updater|download_and_install") return install(bridge, args.onEvent as number);
      return null;
    });
    return bridge;
  }

  it("checks silently once at start, and an install shows progress and restarts", async () => {
    const done = deferred<null>();
    const bridge = bridgeOffering(() => done.promise);
    render(<UpdateChecker />);
    expect(await screen.findByText("Yeni sürüm bulundu")).toBeInTheDocument();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(useUiStore.getState().toasts).toEqual([]);

    await userEvent.click(screen.getByText("Şimdi Güncelle"));
    expect(screen.getByText("İndiriliyor…")).toBeDisabled();
    const channel = bridge.callsOf("plugin:updater|download_and_install")[0].args.onEvent as number;
    act(() => {
      bridge.emit(channel, { event: "Started", data: { contentLength: 1000 } });
      bridge.emit(channel, { event: "Progress", data: { chunkLength: 425 } });
    });
    expect(screen.getByText("İndiriliyor… %43")).toBeInTheDocument();
    expect(screen.getByTestId("update-progress").style.width).toBe("43%");

    await act(async () => {
      bridge.emit(channel, { event: "Finished" });
      done.resolve(null);
    });
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(screen.getByText("İndiriliyor… %100")).toBeDisabled();
  });

  it("a failed install keeps the dialog open, says why, and a retry uses the same update", async () => {
    let attempts = 0;
    const bridge = bridgeOffering(() => {
      attempts += 1;
      if (attempts === 1) throw "İmza doğrulanamadı: anahtar kimliği farklı";
      return null;
    });
    render(<UpdateChecker />);
    await userEvent.click(await screen.findByText("Şimdi Güncelle"));
    expect(await screen.findByText("Şimdi Güncelle")).toBeEnabled();
    expect(useUiStore.getState().toasts.map((t) => [t.kind, t.title])).toEqual([
      ["error", "Güncelleme başarısız: İmza doğrulanamadı: anahtar kimliği farklı"],
    ]);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);

    await userEvent.click(screen.getByText("Şimdi Güncelle"));
    await act(async () => {});
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(bridge.callsOf("plugin:updater|download_and_install").map((c) => c.args.rid)).toEqual([11, 11]);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("says nothing when the silent check fails", async () => {
    const bridge = installFakeBridge(() => {
      throw "Güncelleme sunucularına ulaşılamadı";
    });
    render(<UpdateChecker />);
    await act(async () => {});
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(useUpdateStore.getState().checking).toBe(false);
    expect(useUiStore.getState().toasts).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
