import { Component, Suspense, type ReactNode } from "react";
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { onDemand } from "./onDemand";

function Waiting() {
  return <div>yükleniyor</div>;
}

function Greeting({ who }: { who: string }) {
  return <div>merhaba {who}</div>;
}

/** A chunk the test lets arrive (or fail) when it wants. */
function chunk() {
  let arrive!: () => void;
  let fail!: (reason: unknown) => void;
  let calls = 0;
  const module = new Promise<{ Greeting: typeof Greeting }>((resolve, reject) => {
    arrive = () => resolve({ Greeting });
    fail = reject;
  });
  return {
    load: () => {
      calls += 1;
      return module;
    },
    arrive: () => act(async () => arrive()),
    fail: (reason: unknown) => act(async () => fail(reason)),
    calls: () => calls,
  };
}

class Caught extends Component<{ children: ReactNode }, { message?: string }> {
  state: { message?: string } = {};
  static getDerivedStateFromError(error: unknown) {
    return { message: String(error) };
  }
  render() {
    return this.state.message ? <div>hata: {this.state.message}</div> : this.props.children;
  }
}

// A suspending component would show the boundary's fallback, and React would reveal it only on its
// throttled retry; the loader must never reach the boundary.
const drawn = (node: ReactNode) =>
  render(
    <Caught>
      <Suspense fallback={<div>askıda</div>}>{node}</Suspense>
    </Caught>,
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

  it("throws a failed load to the error boundary, on every later mount too", async () => {
    const c = chunk();
    const Lazy = onDemand(c.load, "Greeting", Waiting);
    const first = drawn(<Lazy who="Ayşe" />);
    await c.fail("bölüm yüklenemedi");
    expect(screen.getByText("hata: bölüm yüklenemedi")).toBeInTheDocument();
    first.unmount();
    drawn(<Lazy who="Can" />);
    await act(async () => {});
    expect(screen.getByText("hata: bölüm yüklenemedi")).toBeInTheDocument();
    expect(c.calls()).toBe(1);
  });
});
