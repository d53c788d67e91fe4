import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { deferred, installFakeBridge } from "../../test/fakeBridge";
import { useUiStore } from "../store";
import { ShopProfileForm } from "./ShopProfileForm";

const trimmedReply = { companyName: "Yıldız Telefon", ownerName: "Ali", phone: "", city: "Atakum", completed: true };

beforeEach(() => useUiStore.setState({ toasts: [] }));

describe("ShopProfileForm", () => {
  it("starts empty, with the shop name focused and marked required", () => {
    installFakeBridge(() => null);
    render(<ShopProfileForm onDone={() => {}} />);
    const name = screen.getByLabelText(/Firma \/ Dükkân Adı/);
    expect(name).toHaveFocus();
    expect(name).not.toHaveAttribute("required");
    expect(screen.getByText("*")).toBeInTheDocument();
    for (const label of [/Firma/, /Yetkili Kişi/, /^Telefon/, /İl \/ İlçe/]) {
      expect(screen.getByLabelText(label)).toHaveValue("");
    }
    expect(screen.getByLabelText(/^Telefon/)).toHaveAttribute("inputmode", "tel");
    expect(screen.getByLabelText(/^Telefon/)).toHaveAttribute("placeholder", "05xx xxx xx xx");
  });

  it.each([[""], ["   "], ["\t \u00a0"]])("refuses the shop name %j without calling the command", async (name) => {
    const bridge = installFakeBridge(() => trimmedReply);
    const onDone = vi.fn();
    render(<ShopProfileForm onDone={onDone} />);
    if (name) await userEvent.type(screen.getByLabelText(/Firma/), name);
    await userEvent.click(screen.getByRole("button", { name: "Başla" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Firma adı zorunlu.");
    expect(bridge.calls).toHaveLength(0);
    expect(onDone).not.toHaveBeenCalled();
  });

  it("sends the values as typed with completed true, toasts and hands on the stored profile", async () => {
    const bridge = installFakeBridge(() => trimmedReply);
    const onDone = vi.fn();
    render(<ShopProfileForm onDone={onDone} />);
    await userEvent.type(screen.getByLabelText(/Firma/), "  Yıldız Telefon ");
    await userEvent.type(screen.getByLabelText(/Yetkili/), "Ali ");
    await userEvent.type(screen.getByLabelText(/İl \/ İlçe/), " Atakum");
    await userEvent.click(screen.getByRole("button", { name: "Başla" }));
    expect(bridge.calls).toEqual([
      {
        cmd: "save_shop_profile",
        args: { profile: { companyName: "  Yıldız Telefon ", ownerName: "Ali ", phone: "", city: " Atakum", completed: true } },
      },
    ]);
    expect(onDone).toHaveBeenCalledWith(trimmedReply);
    expect(useUiStore.getState().toasts.map((t) => [t.kind, t.title])).toEqual([["success", "Kurulum tamamlandı."]]);
  });

  it("saves once when Enter is pressed twice quickly, and reads Kaydediliyor… meanwhile", async () => {
    const reply = deferred<typeof trimmedReply>();
    const bridge = installFakeBridge(() => reply.promise);
    const onDone = vi.fn();
    render(<ShopProfileForm onDone={onDone} />);
    await userEvent.type(screen.getByLabelText(/Firma/), "Yıldız{Enter}{Enter}");
    expect(bridge.callsOf("save_shop_profile")).toHaveLength(1);
    const button = screen.getByRole("button", { name: "Kaydediliyor…" });
    expect(button).toBeDisabled();
    await act(async () => reply.resolve(trimmedReply));
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("keeps every value after a refusal, shows the message word for word and offers Başla again", async () => {
    installFakeBridge(() => {
      throw "Klasör oluşturulamadı: Permission denied";
    });
    const onDone = vi.fn();
    render(<ShopProfileForm onDone={onDone} />);
    await userEvent.type(screen.getByLabelText(/Firma/), "Yıldız");
    await userEvent.type(screen.getByLabelText(/^Telefon/), "0555");
    await userEvent.click(screen.getByRole("button", { name: "Başla" }));
    expect(screen.getByRole("alert")).toHaveTextContent(/^Klasör oluşturulamadı: Permission denied$/);
    expect(screen.getByLabelText(/Firma/)).toHaveValue("Yıldız");
    expect(screen.getByLabelText(/^Telefon/)).toHaveValue("0555");
    expect(screen.getByRole("button", { name: "Başla" })).toBeEnabled();
    expect(onDone).not.toHaveBeenCalled();
    expect(useUiStore.getState().toasts).toEqual([]);
  });

  it("keeps an error while the user types and clears it when the next save starts", async () => {
    const reply = deferred<typeof trimmedReply>();
    installFakeBridge(() => reply.promise);
    render(<ShopProfileForm onDone={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Başla" }));
    await userEvent.type(screen.getByLabelText(/Firma/), "Y");
    expect(screen.getByRole("alert")).toHaveTextContent("Firma adı zorunlu.");
    await userEvent.click(screen.getByRole("button", { name: "Başla" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => reply.resolve(trimmedReply));
  });
});
