import { afterEach, describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { StartNotices } from "./StartNotices";

const waiting =
  "Geri yükleme bekliyor: diskte, mevcut veritabanının geri yükleme öncesi kopyası için yer yok. Yer açtıktan sonra programı yeniden başlatın; geri yükleme o açılışta yapılır.";

let bridge: FakeBridge | undefined;
afterEach(() => bridge?.remove());

async function mount(answer: () => unknown) {
  bridge = installFakeBridge((cmd) => {
    if (cmd === "start_notices") return answer();
    throw new Error(`unexpected ${cmd}`);
  });
  render(<StartNotices />);
  await act(async () => {});
}

describe("StartNotices", () => {
  it("shows what the start had to say until it is acknowledged, and asks once", async () => {
    await mount(() => [waiting]);
    const dialog = screen.getByRole("dialog", { name: "Açılış Uyarısı" });
    expect(dialog.textContent).toContain(waiting);
    await userEvent.click(screen.getByRole("button", { name: "Tamam" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge!.callsOf("start_notices")).toHaveLength(1);
  });

  it.each([
    ["a start with nothing to say", () => []],
    ["a failed read", () => Promise.reject("Bilinmeyen komut")],
  ])("shows nothing after %s", async (_name, answer) => {
    await mount(answer);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
