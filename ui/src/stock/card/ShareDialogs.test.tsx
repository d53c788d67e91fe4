import { describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useUiStore } from "../../shell";
import { installFakeBridge } from "../../test/fakeBridge";
import { ImeiCopyDialog, WhatsAppShareDialog, type SharePhone } from "./ShareDialogs";

const user = userEvent.setup({ delay: null });
const startValues = useUiStore.getState();

const phone: SharePhone = {
  brand_name: "Apple",
  model_name: "iPhone 13",
  storage_gb: 128,
  cosmetic_grade: "İyi",
  battery_health: 88,
  region: "domestic",
  total_cost: 12345,
};

describe("WhatsAppShareDialog", () => {
  it("starts from the exact cost, previews the message and opens the share address", async () => {
    useUiStore.setState(startValues, true);
    const bridge = installFakeBridge(() => null);
    const onClose = vi.fn();
    render(<WhatsAppShareDialog open onClose={onClose} phone={phone} />);
    const price = screen.getByPlaceholderText("35.000");
    expect(price).toHaveValue("123,45");
    expect(screen.getByTestId("share-preview").textContent).toBe(
      "Apple iPhone 13\n---\n128 GB\n---\nİyi\n---\nPil Sağlığı: %88\n---\nYurt İçi\n---\nFiyat: ₺123,45",
    );
    await user.clear(price);
    expect(screen.getByText("Paylaşmak için geçerli bir fiyat girin.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "WhatsApp'ta Aç" })).toBeDisabled();
    expect(screen.getByTestId("share-preview").textContent).toMatch(/Fiyat: ₺0$/);
    await user.type(price, "35.000abc");
    expect(price).toHaveValue("35.000");
    await user.click(screen.getByRole("button", { name: "WhatsApp'ta Aç" }));
    await waitFor(() => expect(bridge.calls.length).toBeGreaterThan(0));
    const opened = JSON.stringify(bridge.calls[0].args);
    expect(opened).toContain(encodeURIComponent("Fiyat: ₺35.000"));
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ kind: "info", title: "WhatsApp açıldı — göndermek için alıcıyı seçin." });
    expect(onClose).toHaveBeenCalled();
  });

  it("renders nothing without a phone, and an empty price without a cost", () => {
    const { rerender } = render(<WhatsAppShareDialog open onClose={() => {}} phone={null} />);
    expect(screen.queryByText("WhatsApp'ta Paylaş")).toBeNull();
    rerender(<WhatsAppShareDialog open onClose={() => {}} phone={{ ...phone, total_cost: null }} />);
    expect(screen.getByPlaceholderText("35.000")).toHaveValue("");
  });
});

describe("ImeiCopyDialog", () => {
  it.each([
    ["both IMEIs", "352099001761481", "490154203237518", ["IMEI 1", "IMEI 2"]],
    ["only the second", null, "490154203237518", ["IMEI 2"]],
  ])("offers %s and copies the one clicked", async (_name, imei1, imei2, labels) => {
    useUiStore.setState(startValues, true);
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    try {
      const onClose = vi.fn();
      render(<ImeiCopyDialog open onClose={onClose} imei1={imei1} imei2={imei2} />);
      for (const label of labels) expect(screen.getByText(label)).toBeInTheDocument();
      expect(screen.queryByText("Bu telefona IMEI girilmemiş.") !== null).toBe(imei1 === null);
      await user.click(screen.getByText("490154203237518"));
      expect(writeText).toHaveBeenCalledWith("490154203237518");
      expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ kind: "info", title: "IMEI panoya kopyalandı" });
      expect(onClose).toHaveBeenCalled();
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });
});
