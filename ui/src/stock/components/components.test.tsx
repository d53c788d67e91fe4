import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { Modal } from "../../shell";
import { Combobox, GradePicker, GradeStars, RegionPicker } from ".";

function pressed(): string[] {
  return screen
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent ?? "");
}

describe("GradeStars", () => {
  it.each([0, 2, 5])("fills the first %d of five stars", (count) => {
    const { container } = render(<GradeStars count={count} />);
    const stars = [...container.querySelectorAll("svg")];
    expect(stars).toHaveLength(5);
    expect(stars.map((s) => s.getAttribute("data-filled"))).toEqual([0, 1, 2, 3, 4].map((i) => String(i < count)));
  });
});

describe("GradePicker", () => {
  it("shows no grade pressed without a value, and reports the clicked grade, the chosen one again too", async () => {
    const onChange = vi.fn();
    const { rerender } = render(<GradePicker value={null} onChange={onChange} />);
    expect(screen.getAllByRole("button")).toHaveLength(5);
    expect(pressed()).toEqual([]);
    await userEvent.click(screen.getByText("Sıfır Gibi"));
    rerender(<GradePicker value="Sıfır Gibi" onChange={onChange} />);
    expect(pressed()).toEqual([expect.stringContaining("Sıfır Gibi")]);
    await userEvent.click(screen.getByText("Sıfır Gibi"));
    await userEvent.click(screen.getByText("Temiz Kullanılmış"));
    expect(onChange.mock.calls).toEqual([["Sıfır Gibi"], ["Sıfır Gibi"], ["Temiz Kullanılmış"]]);
  });

  it("hides the descriptions when compact and disables every button when disabled", () => {
    const { rerender } = render(<GradePicker value="İyi" onChange={() => {}} />);
    expect(screen.getByText("Az kullanılmış")).toBeInTheDocument();
    rerender(<GradePicker value="İyi" onChange={() => {}} compact disabled />);
    expect(screen.queryByText("Az kullanılmış")).toBeNull();
    for (const button of screen.getAllByRole("button")) expect(button).toBeDisabled();
  });
});

describe("RegionPicker", () => {
  it("offers domestic then import, marks the chosen one and reports the key", async () => {
    const onChange = vi.fn();
    render(<RegionPicker value="import" onChange={onChange} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["🇹🇷 Yurt İçi", "🌍 Yurt Dışı"]);
    expect(pressed()).toEqual(["🌍 Yurt Dışı"]);
    await userEvent.click(screen.getByText("🇹🇷 Yurt İçi"));
    expect(onChange).toHaveBeenCalledWith("domestic");
  });
});

function BrandBox({ initial = "", hint, onPick }: { initial?: string; hint?: boolean; onPick?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <Combobox
      aria-label="Marka"
      value={value}
      onChange={(v) => {
        setValue(v);
        onPick?.(v);
      }}
      options={["Apple", "Samsung", "Xiaomi"]}
      newHint={hint ? (typed) => `Yeni marka: ${typed}` : undefined}
    />
  );
}

function listed(): string[] {
  return screen.queryAllByRole("option").map((o) => o.textContent ?? "");
}

describe("Combobox", () => {
  it.each([
    ["ap", ["Apple"], "Yeni marka: ap"],
    ["apple", ["Apple", "Samsung", "Xiaomi"], null],
    ["APPLE ", ["Apple", "Samsung", "Xiaomi"], null],
    ["nokia", [], "Yeni marka: nokia"],
  ])("with %j it lists %j and hints %j", async (typed, items, hint) => {
    render(<BrandBox hint />);
    await userEvent.type(screen.getByLabelText("Marka"), typed);
    expect(listed()).toEqual(items);
    expect(screen.queryByTestId("combobox-hint")?.textContent ?? null).toBe(hint);
  });

  it("opens on focus, closes on blur, and marks the exact match bold", async () => {
    render(
      <>
        <BrandBox initial="Samsung" />
        <button type="button">başka</button>
      </>,
    );
    expect(listed()).toEqual([]);
    await userEvent.click(screen.getByLabelText("Marka"));
    expect(listed()).toEqual(["Apple", "Samsung", "Xiaomi"]);
    expect(screen.getByText("Samsung").className).toContain("font-semibold");
    expect(screen.getByText("Apple").className).not.toContain("font-semibold");
    await userEvent.click(screen.getByText("başka"));
    expect(listed()).toEqual([]);
  });

  it("moves the highlight with the arrows within the list, and Enter chooses the highlighted row", async () => {
    const onPick = vi.fn();
    render(<BrandBox onPick={onPick} />);
    const input = screen.getByLabelText("Marka");
    input.focus();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}");
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Samsung");
    await userEvent.keyboard("{ArrowUp}{ArrowUp}{ArrowUp}");
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Apple");
    await userEvent.keyboard("{ArrowDown}{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("Samsung");
    expect(listed()).toEqual([]);
  });

  it("highlights the first row when typing, and leaves Ctrl+Enter to the surrounding form", async () => {
    const onSubmit = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    const onKey = vi.fn();
    const onPick = vi.fn();
    render(
      <form onSubmit={onSubmit} onKeyDown={(e) => e.key === "Enter" && onKey(e.ctrlKey, e.defaultPrevented)}>
        <BrandBox onPick={onPick} />
      </form>,
    );
    await userEvent.type(screen.getByLabelText("Marka"), "a");
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Apple");
    await userEvent.keyboard("{Control>}{Enter}{/Control}");
    expect(onKey).toHaveBeenLastCalledWith(true, false);
    expect(onPick).toHaveBeenLastCalledWith("a");
    await userEvent.keyboard("{Enter}");
    expect(onKey).toHaveBeenLastCalledWith(false, true);
    expect(onPick).toHaveBeenLastCalledWith("Apple");
  });

  it("chooses a row by mouse without losing the input's focus, and highlights on hover", async () => {
    const onPick = vi.fn();
    render(<BrandBox onPick={onPick} />);
    const input = screen.getByLabelText("Marka");
    await userEvent.click(input);
    await userEvent.hover(screen.getByText("Xiaomi"));
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Xiaomi");
    await userEvent.click(screen.getByText("Xiaomi"));
    expect(onPick).toHaveBeenLastCalledWith("Xiaomi");
    expect(input).toHaveFocus();
    expect(listed()).toEqual([]);
  });

  it("closes its list on Escape and stops the key there; inside a dialog Escape closes the dialog", async () => {
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    try {
      const { unmount } = render(<BrandBox />);
      await userEvent.click(screen.getByLabelText("Marka"));
      fireEvent.keyDown(screen.getByLabelText("Marka"), { key: "Escape" });
      expect(listed()).toEqual([]);
      expect(behind).not.toHaveBeenCalled();
      // With the list closed, Escape goes on to whoever listens behind.
      fireEvent.keyDown(screen.getByLabelText("Marka"), { key: "Escape" });
      expect(behind).toHaveBeenCalledTimes(1);
      unmount();

      const onClose = vi.fn();
      render(
        <Modal open title="Alış" onClose={onClose}>
          <BrandBox />
        </Modal>,
      );
      await userEvent.click(screen.getByLabelText("Marka"));
      fireEvent.keyDown(screen.getByLabelText("Marka"), { key: "Escape" });
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", behind);
    }
  });

  it("turns browser autocompletion and spell checking off", () => {
    render(<BrandBox />);
    const input = screen.getByLabelText("Marka");
    expect(input).toHaveAttribute("autocomplete", "off");
    expect(input).toHaveAttribute("spellcheck", "false");
  });
});
