import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// The suite runs many files side by side: a page whose data arrives a little late on a busy machine
// is still on time. Waits end at the event they wait for, so this only bounds a real failure.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  delete (window as unknown as { webkit?: unknown }).webkit;
  window.localStorage.clear();
  document.documentElement.classList.remove("dark");
});

// jsdom lays nothing out, so it lacks the two layout calls the palette's list makes.
class NoLayoutResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoLayoutResizeObserver as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
