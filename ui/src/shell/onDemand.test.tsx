import { Suspense, type ReactNode } from "react";
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PageBoundary } from "./layout/PageBoundary";
import { onDemand } from "./onDemand";

function Waiting() {
  return <div>yükleniyor</div>;
}

function Greeting({ who }: { who: string }) {
  return <div>merhaba {who}</div>;
}

/** A chunk the test lets arrive when it wants. */
function chunk() {
  let arrive!: () => void;
  let calls = 0;
  const module = new Promise<{ Greeting: typeof Greeting }>((resolve) => {
    arrive = () => resolve({ Greeting });
  });
  return {
    load: () => {
      calls += 1;
      return module;
    },
    arrive: () => act(async () => arrive()),
    calls: () => calls,
  };
}

// A suspending component would show the boundary's fallback, and React would reveal it only on its
// throttled retry; the loader must never reach the boundary. A failure goes to the frame's own.
const drawn = (node: ReactNode) =>
  render(
    <PageBoundary visit="default">
      <Suspense fallback={<div>askıda</div>}>{node}</Suspense>
    </PageBoundary>,
  );

describe("onDemand", () => {
  it("draws the placeholder, never suspending, then the export with its props once the chunk is there", async () => {
    const c = chunk();
    const Lazy = onDemand(c.load, "Greeting", Waiting);
    drawn(<Lazy who="Ayşe" />);
    expect(screen.getByText("yükleniyor")).toBeInTheDocument();
    expect(screen.queryByText("askıda")).toBeNull();
    await c.arrive();
    expect(screen.getByText("merhaba Ayşe")).toBeInTheDocument();
    expect(screen.queryByText("yükleniyor")).toBeNull();
  });

  it("loads the chunk once, and a later mount draws the export in its first render", async () => {
    const c = chunk();
    const Lazy = onDemand(c.load, "Greeting", Waiting);
    const first = drawn(<Lazy who="Ayşe" />);
    const second = drawn(<Lazy who="Can" />);
    await c.arrive();
    expect(screen.getByText("merhaba Ayşe")).toBeInTheDocument();
    expect(screen.getByText("merhaba Can")).toBeInTheDocument();
    first.unmount();
    second.unmount();
    drawn(<Lazy who="Deniz" />);
    // No await: the first render already has it.
    expect(screen.getByText("merhaba Deniz")).toBeInTheDocument();
    expect(c.calls()).toBe(1);
  });

  it("throws a failed load to the error boundary, and asks for the chunk again on the next mount, telling how many failed", async () => {
    let calls = 0;
    const told: number[] = [];
    const load = (failures: number) => {
      calls += 1;
      told.push(failures);
      return calls === 1 ? Promise.reject("bölüm yüklenemedi") : Promise.resolve({ Greeting });
    };
    const Lazy = onDemand(load, "Greeting", Waiting);
    const first = drawn(<Lazy who="Ayşe" />);
    expect(await screen.findByText("Sayfa yüklenemedi: bölüm yüklenemedi")).toBeInTheDocument();
    first.unmount();
    drawn(<Lazy who="Can" />);
    expect(await screen.findByText("merhaba Can")).toBeInTheDocument();
    expect(calls).toBe(2);
    expect(told).toEqual([0, 1]);
  });
});
