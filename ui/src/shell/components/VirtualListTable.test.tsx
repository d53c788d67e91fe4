import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { VirtualListTable } from ".";

interface Line {
  id: number;
  text: string;
}

const ROW_HEIGHT = 45;
const lines = (count: number): Line[] => Array.from({ length: count }, (_, i) => ({ id: i + 1, text: `Satır ${i + 1}` }));

function List({ rows }: { rows: Line[] }) {
  return (
    <div style={{ height: 600 }}>
      <VirtualListTable
        headers={["Ad", "Tutar"]}
        right="Tutar"
        rows={rows}
        rowHeight={ROW_HEIGHT}
        renderRow={(row, place) => (
          <tr {...place} data-testid="line">
            <td>{row.text}</td>
            <td>
              <button type="button">Sil {row.id}</button>
            </td>
          </tr>
        )}
      />
    </div>
  );
}

const drawnTexts = () => screen.queryAllByTestId<HTMLTableRowElement>("line").map((row) => row.cells[0].textContent);
const spacers = () => Array.from(document.querySelectorAll<HTMLTableRowElement>("tr[data-list-spacer]"));
const spacerHeight = () => spacers().reduce((sum, row) => sum + parseFloat(row.style.height), 0);

/** The test environment lays nothing out: the scroller's offset is set by hand, as a scroll would. */
async function scrollTo(top: number) {
  const scroller = document.querySelector<HTMLElement>("[data-list-scroller]")!;
  Object.defineProperty(scroller, "scrollTop", { configurable: true, value: top });
  await act(async () => {
    fireEvent.scroll(scroller);
  });
}

describe("VirtualListTable", () => {
  it("draws every row of a short list, under its header, with no spacer", () => {
    render(<List rows={lines(12)} />);
    expect(drawnTexts()).toEqual(lines(12).map((l) => l.text));
    expect(spacers()).toHaveLength(0);
    const headers = screen.getAllByRole("columnheader");
    expect(headers.map((h) => h.textContent)).toEqual(["Ad", "Tutar"]);
    expect(headers[1]).toHaveClass("text-right");
  });

  it("draws only the rows at the top of a long list; spacers stand for the rest at their height", () => {
    render(<List rows={lines(500)} />);
    const drawn = drawnTexts();
    expect(drawn[0]).toBe("Satır 1");
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(60);
    expect(drawn).toEqual(lines(drawn.length).map((l) => l.text));
    expect(spacers()).toHaveLength(1);
    expect(spacerHeight()).toBe((500 - drawn.length) * ROW_HEIGHT);
  });

  it("draws the rows of the view once scrolled, the spacers keeping the list's whole height", async () => {
    render(<List rows={lines(500)} />);
    await scrollTo(400 * ROW_HEIGHT);
    const drawn = drawnTexts();
    expect(drawn).toContain("Satır 401");
    expect(drawn).not.toContain("Satır 1");
    expect(spacers()).toHaveLength(2);
    expect(spacerHeight() + drawn.length * ROW_HEIGHT).toBe(500 * ROW_HEIGHT);

    await scrollTo(500 * ROW_HEIGHT);
    expect(drawnTexts().at(-1)).toBe("Satır 500");
  });

  it("keeps the row holding the keyboard focus drawn when the view scrolls away from it", async () => {
    const { rerender } = render(<List rows={lines(500)} />);
    const button = screen.getByRole("button", { name: "Sil 3" });
    act(() => button.focus());
    await scrollTo(400 * ROW_HEIGHT);
    expect(button).toBeInTheDocument();
    expect(button).toHaveFocus();
    expect(drawnTexts()).toContain("Satır 401");
    // Three spacers: above the focused row, between it and the view, and below the view.
    expect(spacers()).toHaveLength(3);
    expect(spacerHeight() + drawnTexts().length * ROW_HEIGHT).toBe(500 * ROW_HEIGHT);

    // Rows arriving above it (a purchase saved meanwhile) do not take its place.
    const newer = Array.from({ length: 5 }, (_, i) => ({ id: 1000 + i, text: `Yeni ${i}` }));
    rerender(<List rows={[...newer, ...lines(500)]} />);
    expect(button).toBeInTheDocument();
    expect(button).toHaveFocus();

    act(() => button.blur());
    await scrollTo(401 * ROW_HEIGHT);
    expect(drawnTexts()).not.toContain("Satır 3");
  });
});
