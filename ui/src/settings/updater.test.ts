import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type Answer, type FakeBridge } from "../test/fakeBridge";
import type { DownloadEvent } from "./updater";

// The kept update handle is module state, so every test starts from a fresh copy of the module.
async function freshUpdater() {
  vi.resetModules();
  return import("./updater");
}

const handle = (rid: number, version = "2.0.7", body: string | null = "- Hızlı satış") => ({
  rid,
  currentVersion: "2.0.6",
  version,
  body,
  date: "2025-03-01T10:00:00Z",
});

const started = (contentLength?: number | null): DownloadEvent => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: "Progress", data: { chunkLength } });
const finished: DownloadEvent = { event: "Finished" };

describe("download progress", () => {
  it.each<[string, DownloadEvent[], (number | null)[]]>([
    ["a known size, whole steps", [started(200), chunk(50), chunk(50), chunk(100), finished], [0, 25, 50, 100, 100]],
    // 1/8 = 12.5 % and 3/8 = 37.5 %: halves go up.
    ["halves go up", [started(8), chunk(1), chunk(2), chunk(1)], [0, 13, 38, 50]],
    // 1/3 = 33.33 % and 2/3 = 66.67 %: the nearest whole number.
    ["thirds go to the nearest", [started(3), chunk(1), chunk(1)], [0, 33, 67]],
    ["more bytes than announced stop at 100", [started(10), chunk(8), chunk(8), chunk(8)], [0, 80, 100, 100]],
    ["no size sent", [started(), chunk(10), chunk(10), finished], [null, null, null, 100]],
    ["a null size", [started(null), chunk(10)], [null, null]],
    ["a zero size", [started(0), chunk(10)], [null, null]],
    ["a second start begins counting again", [started(100), chunk(90), started(100), chunk(10)], [0, 90, 0, 10]],
  ])("%s", async (_name, events, reports) => {
    const { createProgressCounter } = await freshUpdater();
    const progressOf = createProgressCounter();
    expect(events.map(progressOf)).toEqual(reports);
  });
});

describe("checkUpdate", () => {
  it.each([
    ["notes", handle(5), { currentVersion: "2.0.6", version: "2.0.7", notes: "- Hızlı satış" }],
    ["no notes", handle(5, "2.1.0", null), { currentVersion: "2.0.6", version: "2.1.0", notes: null }],
  ])("offers the manifest's version with %s", async (_name, answer, info) => {
    const { checkUpdate } = await freshUpdater();
    const bridge = installFakeBridge(() => answer);
    await expect(checkUpdate()).resolves.toEqual(info);
    expect(bridge.calls).toEqual([{ cmd: "plugin:updater|check", args: {} }]);
  });

  it("answers null when nothing is offered, and then has nothing to install", async () => {
    const { checkUpdate, installPendingUpdate, NO_PENDING_UPDATE_MESSAGE } = await freshUpdater();
    const bridge = installFakeBridge(() => null);
    await expect(checkUpdate()).resolves.toBeNull();
    await expect(installPendingUpdate()).rejects.toBe(NO_PENDING_UPDATE_MESSAGE);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["plugin:updater|check"]);
  });

  it("releases the handle a later check replaces, and keeps it when a check fails", async () => {
    const { checkUpdate } = await freshUpdater();
    const answers: Answer[] = [
      () => handle(1),
      () => {
        throw "İstek zaman aşımına uğradı";
      },
      () => handle(2),
      () => null,
    ];
    const bridge = installFakeBridge((cmd, args) => (cmd === "plugin:updater|check" ? answers.shift()!(cmd, args) : null));
    await checkUpdate();
    await expect(checkUpdate()).rejects.toBe("İstek zaman aşımına uğradı");
    expect(bridge.callsOf("plugin:resources|close")).toEqual([]);
    await checkUpdate();
    await checkUpdate();
    expect(bridge.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 1 }, { rid: 2 }]);
  });
});

describe("installPendingUpdate", () => {
  let bridge: FakeBridge;
  let install: (args: Record<string, unknown>) => unknown;

  beforeEach(() => {
    install = () => null;
    bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:updater|check") return handle(7);
      if (cmd === "plugin:updater|download_and_install") return install(args);
      return null;
    });
  });

  it("installs the checked update over a channel, reports its events, then restarts", async () => {
    const { checkUpdate, installPendingUpdate, NO_PENDING_UPDATE_MESSAGE } = await freshUpdater();
    install = (args) => {
      const id = args.onEvent as number;
      for (const event of [started(4), chunk(1), chunk(3), finished]) bridge.emit(id, event);
      return null;
    };
    await checkUpdate();
    const reports: (number | null)[] = [];
    await installPendingUpdate((p) => reports.push(p));

    expect(reports).toEqual([0, 25, 100, 100]);
    const [installCall] = bridge.callsOf("plugin:updater|download_and_install");
    expect(installCall.args).toEqual({ rid: 7, onEvent: expect.any(Number) });
    expect(bridge.calls.map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    // Events after the install has answered reach nobody.
    bridge.emit(installCall.args.onEvent as number, chunk(1));
    expect(reports).toHaveLength(4);
    // The installed update is gone.
    await expect(installPendingUpdate()).rejects.toBe(NO_PENDING_UPDATE_MESSAGE);
  });

  it("passes a failure on without restarting and keeps the update for another attempt", async () => {
    const { checkUpdate, installPendingUpdate } = await freshUpdater();
    install = () => {
      throw "imza doğrulanamadı";
    };
    await checkUpdate();
    await expect(installPendingUpdate(() => {})).rejects.toBe("imza doğrulanamadı");
    expect(bridge.callsOf("plugin:process|restart")).toEqual([]);

    install = () => null;
    await installPendingUpdate(() => {});
    expect(bridge.callsOf("plugin:updater|download_and_install").map((c) => c.args.rid)).toEqual([7, 7]);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("does not release the handle an install is using when a check answers meanwhile", async () => {
    const { checkUpdate, installPendingUpdate } = await freshUpdater();
    let finish!: () => void;
    install = () => new Promise<null>((resolve) => (finish = () => resolve(null)));
    let rid = 7;
    bridge.remove();
    bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:updater|check") return handle(rid++);
      if (cmd === "plugin:updater|download_and_install") return install(args);
      return null;
    });
    await checkUpdate();
    const installing = installPendingUpdate();
    await vi.waitFor(() => expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1));
    await checkUpdate();
    finish();
    await installing;
    expect(bridge.callsOf("plugin:resources|close")).toEqual([]);
    // Handles no install is using are released as usual.
    await checkUpdate();
    expect(bridge.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 8 }]);
  });

  it("fails with the restart's refusal when the process cannot restart", async () => {
    const { checkUpdate, installPendingUpdate } = await freshUpdater();
    bridge.remove();
    bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:updater|check") return handle(3);
      if (cmd === "plugin:process|restart") throw "Command plugin:process|restart not allowed by ACL";
      return null;
    });
    await checkUpdate();
    await expect(installPendingUpdate()).rejects.toBe("Command plugin:process|restart not allowed by ACL");
  });
});
