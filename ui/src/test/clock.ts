import { vi } from "vitest";

/** Sets the local wall clock, in the test's own zone; the test restores real timers after itself. */
export function setLocalClock(year: number, month: number, day: number, hour = 10, minute = 0, second = 0, ms = 0) {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(year, month - 1, day, hour, minute, second, ms));
}
