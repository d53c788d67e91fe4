import { Suspense, type ReactNode } from "react";
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PageBoundary } from "./layout/PageBoundary";
import { onDemand, retriedChunk } from "./onDemand";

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

describe("retriedChunk", () => {
  function Other() {
    return <div>başka</div>;
  }

  // A chunk that threw stays a module that threw under its address: every retry must ask at an
  // address no earlier load used, and find the export even in a chunk shared with other modules.
  it.each([
    { failures: 1, chunk: "/assets/TillPage-a1.js", asked: "/assets/TillPage-a1.js?deneme=1", held: { Greeting } },
    { failures: 2, chunk: "/assets/TillPage-a1.js", asked: "/assets/TillPage-a1.js?deneme=2", held: { Greeting } },
    { failures: 3, chunk: "/@fs/src/Greeting.tsx?v=9", asked: "/@fs/src/Greeting.tsx?v=9&deneme=3", held: { Greeting } },
    { failures: 1, chunk: "/assets/shared-b2.js", asked: "/assets/shared-b2.js?deneme=1", held: { x: { Other }, y: { Greeting } } },
  ])("retry $failures of $chunk asks for $asked", async ({ failures, chunk, asked, held }) => {
    const addresses: string[] = [];
    let bundled = 0;
    const load = retriedChunk(
      "/selam",
      () => {
        bundled += 1;
        return Promise.resolve({ Greeting });
      },
      chunk,
      "Greeting",
      (url) => {
        addresses.push(url);
        return Promise.resolve(held);
      },
    );
    const module = await load(failures);
    expect(module.Greeting).toBe(Greeting);
    expect(addresses).toEqual([asked]);
    expect(bundled).toBe(0);
  });

  it("loads through the bundler's own import first, and after a failure draws the export from a fresh address", async () => {
    const addresses: string[] = [];
    let bundled = 0;
    const load = retriedChunk<"Greeting", { who: string }>(
      "/selam",
      () => {
        bundled += 1;
        return Promise.reject(new Error("Greeting is not defined"));
      },
      "/assets/Greeting-c3.js",
      "Greeting",
      (url) => {
        addresses.push(url);
        return Promise.resolve({ Greeting });
      },
    );
    const Lazy = onDemand(load, "Greeting", Waiting);
    const first = drawn(<Lazy who="Ayşe" />);
    expect(await screen.findByText("Sayfa yüklenemedi: Greeting is not defined")).toBeInTheDocument();
    first.unmount();
    drawn(<Lazy who="Can" />);
    expect(await screen.findByText("merhaba Can")).toBeInTheDocument();
    expect({ bundled, addresses }).toEqual({ bundled: 1, addresses: ["/assets/Greeting-c3.js?deneme=1"] });
  });
});
