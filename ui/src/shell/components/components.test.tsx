import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect, useRef, useState } from "react";
import { Badge, Button, EmptyState, Field, Input, Kbd, Modal, StatusBadge } from ".";
import { Inbox } from "lucide-react";
import { axeViolations, dialogRules } from "../../test/axe";

describe("Button", () => {
  it("does not submit its form unless its type says so", async () => {
    const onSubmit = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Vazgeç</Button>
        <Button type="submit">Kaydet</Button>
      </form>,
    );
    await userEvent.click(screen.getByText("Vazgeç"));
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText("Kaydet"));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("lets a caller's class win over its own and passes attributes and the ref through", () => {
    let node: HTMLButtonElement | null = null;
    render(
      <Button
        ref={(n) => {
          node = n;
        }}
        variant="ghost"
        size="sm"
        className="h-10 bg-accent"
        aria-label="x"
        disabled
      >
        a
      </Button>,
    );
    const button = screen.getByLabelText("x");
    expect(node).toBe(button);
    expect(button).toBeDisabled();
    expect(button.className.split(" ")).toEqual(expect.arrayContaining(["h-10", "bg-accent"]));
    expect(button.className.split(" ")).not.toContain("h-7");
    expect(button.className.split(" ")).not.toContain("bg-transparent");
  });
});

describe("Field", () => {
  it("as a group names its buttons' row and passes no caption click to the first button", async () => {
    const onFirst = vi.fn();
    render(
      <Field group label="Ödeme türü">
        <Button onClick={onFirst}>Nakit</Button>
        <Button>POS</Button>
      </Field>,
    );
    await userEvent.click(screen.getByText("Ödeme türü"));
    expect(onFirst).not.toHaveBeenCalled();
    expect(screen.getByRole("group", { name: "Ödeme türü" })).toContainElement(screen.getByText("POS"));
  });

  it("focuses its input on a click on the caption, and shows the error in place of the hint", async () => {
    const { rerender } = render(
      <Field label="Fiyat" hint="Kuruş değil, lira yazın">
        <Input placeholder="0" />
      </Field>,
    );
    await userEvent.click(screen.getByText("Fiyat"));
    expect(screen.getByPlaceholderText("0")).toHaveFocus();
    expect(screen.getByText("Kuruş değil, lira yazın")).toBeInTheDocument();
    rerender(
      <Field label="Fiyat" hint="Kuruş değil, lira yazın" error="Geçersiz tutar">
        <Input placeholder="0" />
      </Field>,
    );
    expect(screen.getByText("Geçersiz tutar")).toBeInTheDocument();
    expect(screen.queryByText("Kuruş değil, lira yazın")).toBeNull();
  });
});

describe("StatusBadge", () => {
  it.each([
    ["in_stock", "bg-success/12"],
    ["reserved", "bg-warning/12"],
    ["sold", "bg-secondary/12"],
    ["returned", "bg-destructive/12"],
    ["scrap", "bg-destructive/12"],
    ["consigned", "bg-primary/12"],
    ["lost", "bg-surface-2"],
  ])("%s gets the %s look", (status, look) => {
    render(<StatusBadge status={status} label="L" />);
    expect(screen.getByText("L").className.split(" ")).toContain(look);
  });

  it("is a Badge with a leading dot", () => {
    render(
      <>
        <StatusBadge status="sold" label="Satıldı" />
        <Badge>düz</Badge>
        <Kbd>F2</Kbd>
      </>,
    );
    expect(screen.getByText("Satıldı").firstElementChild).toHaveAttribute("aria-hidden");
    expect(screen.getByText("düz").className).toContain("bg-surface-2");
    expect(screen.getByText("F2").tagName).toBe("KBD");
  });
});

describe("EmptyState", () => {
  it("shows its action as a button that runs it", async () => {
    const onClick = vi.fn();
    render(<EmptyState icon={Inbox} title="Kayıt yok" description="Henüz alış yok." action={{ label: "Alış ekle", onClick }} />);
    await userEvent.click(screen.getByRole("button", { name: "Alış ekle" }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Henüz alış yok.")).toBeInTheDocument();
  });
});

/** A stand-in for the phone drawer: closes on Escape in the window's bubbling phase. */
function DrawerLike({ onClose }: { onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return null;
}

// A page's button that opens a dialog, with a field of the page beside it.
function Opener({ field, onClosed }: { field: boolean; onClosed?: (elsewhere: HTMLInputElement) => void }) {
  const [open, setOpen] = useState(false);
  const elsewhere = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Gider Ekle
      </button>
      <input ref={elsewhere} aria-label="Ara" />
      <Modal
        open={open}
        onClose={() => {
          setOpen(false);
          onClosed?.(elsewhere.current!);
        }}
        title="Kasa Gideri Ekle"
      >
        {field && <input aria-label="Tutar" autoFocus />}
      </Modal>
    </>
  );
}

describe("Modal", () => {
  it("is a modal dialog named by its title, with nothing the checker finds", async () => {
    render(
      <Modal open onClose={() => {}} title="Satış Kaydını Sil" footer={<Button>Sil</Button>}>
        gövde
      </Modal>,
    );
    expect(await axeViolations(dialogRules)).toEqual({});
    expect(screen.getByRole("dialog", { name: "Satış Kaydını Sil" })).toHaveAttribute("aria-modal", "true");
  });

  it.each([
    ["with no field of its own takes the focus itself", false, undefined, "dialog", "Gider Ekle"],
    ["leaves the focus on its autoFocus field", true, undefined, "Tutar", "Gider Ekle"],
    ["does not take back a focus the page moved on closing", false, (elsewhere: HTMLInputElement) => elsewhere.focus(), "dialog", "Ara"],
  ])("%s, and gives it back to its opener on Escape", async (_name, field, onClosed, inside, after) => {
    render(<Opener field={field} onClosed={onClosed} />);
    await userEvent.click(screen.getByRole("button", { name: "Gider Ekle" }));
    const dialog = screen.getByRole("dialog", { name: "Kasa Gideri Ekle" });
    expect(document.activeElement).toBe(inside === "dialog" ? dialog : screen.getByLabelText(inside));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole(after === "Ara" ? "textbox" : "button", { name: after }));
  });

  it.each([
    ["Tab", "{Tab}"],
    ["Shift+Tab", "{Shift>}{Tab}{/Shift}"],
  ])("keeps %s among its own controls, round and round, and Escape gives the focus to its opener", async (_name, key) => {
    function Page() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <a href="#/kasa">Kasa</a>
          <button type="button" onClick={() => setOpen(true)}>
            Gider Ekle
          </button>
          <Modal open={open} onClose={() => setOpen(false)} title="Kasa Gideri Ekle" footer={<Button disabled>Kaydet</Button>}>
            <input aria-label="Tutar" />
            <textarea aria-label="Açıklama" />
          </Modal>
          <button type="button">Gün Sonu PDF</button>
        </>
      );
    }
    render(<Page />);
    await userEvent.click(screen.getByRole("button", { name: "Gider Ekle" }));
    const dialog = screen.getByRole("dialog", { name: "Kasa Gideri Ekle" });
    const reached = new Set<string>();
    for (let press = 0; press < 14; press += 1) {
      await userEvent.keyboard(key);
      expect(dialog.contains(document.activeElement)).toBe(true);
      reached.add(document.activeElement!.getAttribute("aria-label") ?? "");
    }
    // The disabled button is passed over; every other control is reached.
    expect([...reached].sort()).toEqual(["Açıklama", "Kapat", "Tutar"]);
    await userEvent.keyboard("{Escape}");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Gider Ekle" }));
  });

  it("takes Shift+Tab as the window's engine names it, by its code", () => {
    render(
      <Modal open onClose={() => {}} title="Kasa Gideri Ekle">
        <input aria-label="Tutar" />
      </Modal>,
    );
    screen.getByLabelText("Kapat").focus();
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByLabelText("Tutar"));
  });

  it("leaves Tab to the dialog on top, and gives the focus back from each in turn", async () => {
    function Two() {
      const [inner, setInner] = useState(false);
      return (
        <Modal open onClose={() => {}} title="Dış">
          <button type="button" onClick={() => setInner(true)}>
            İç aç
          </button>
          <Modal open={inner} onClose={() => setInner(false)} title="İç">
            <input aria-label="İç alan" />
          </Modal>
        </Modal>
      );
    }
    render(<Two />);
    await userEvent.click(screen.getByRole("button", { name: "İç aç" }));
    const inner = screen.getByRole("dialog", { name: "İç" });
    for (let press = 0; press < 4; press += 1) {
      await userEvent.keyboard("{Tab}");
      expect(inner.contains(document.activeElement)).toBe(true);
    }
    fireEvent.click(within(inner).getByLabelText("Kapat"));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "İç aç" }));
    await userEvent.keyboard("{Tab}");
    expect(screen.getByRole("dialog", { name: "Dış" }).contains(document.activeElement)).toBe(true);
  });

  it("gives the focus back after a close from its own button", async () => {
    render(<Opener field />);
    await userEvent.click(screen.getByRole("button", { name: "Gider Ekle" }));
    await userEvent.click(screen.getByLabelText("Kapat"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Gider Ekle" }));
  });

  it("draws nothing and watches no key while closed", () => {
    const onClose = vi.fn();
    render(
      <Modal open={false} onClose={onClose} title="Başlık">
        gövde
      </Modal>,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("takes Escape before the drawer underneath, which stays open", () => {
    const closeModal = vi.fn();
    const closeDrawer = vi.fn();
    const focusedHandler = vi.fn();
    render(
      <>
        <DrawerLike onClose={closeDrawer} />
        <input onKeyDown={focusedHandler} placeholder="alan" />
        <Modal open onClose={closeModal} title="Masraf">
          gövde
        </Modal>
      </>,
    );
    fireEvent.keyDown(screen.getByPlaceholderText("alan"), { key: "Escape" });
    expect(closeModal).toHaveBeenCalledTimes(1);
    expect(closeDrawer).not.toHaveBeenCalled();
    expect(focusedHandler).not.toHaveBeenCalled();
    // Other keys pass as usual.
    fireEvent.keyDown(screen.getByPlaceholderText("alan"), { key: "a" });
    expect(focusedHandler).toHaveBeenCalledTimes(1);
  });

  it("closes every open modal on one Escape", () => {
    const a = vi.fn();
    const b = vi.fn();
    render(
      <>
        <Modal open onClose={a} title="A" />
        <Modal open onClose={b} title="B" />
      </>,
    );
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);
  });

  it("closes on the backdrop and the close button, not on a click in the panel", async () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="Başlık" footer={<Button>Tamam</Button>} width={420}>
        gövde
      </Modal>,
    );
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog.style.width).toBe("420px");
    await userEvent.click(screen.getByText("gövde"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByLabelText("Kapat"));
    await userEvent.click(screen.getByTestId("modal-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Tamam")).toBeInTheDocument();
  });

  it("stops watching keys once it closes", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal open onClose={onClose} title="x" />);
    rerender(<Modal open={false} onClose={onClose} title="x" />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
