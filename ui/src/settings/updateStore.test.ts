import { describe, expect, it, vi } from "vitest";
import { deferred } from "../test/fakeBridge";
import type { ToastInput } from "../shell";
import type { Progress, UpdateInfo } from "./updater";
import {
  CHECK_FAILED_PREFIX,
  createUpdateStore,
  INSTALL_FAILED_PREFIX,
  isReadOnlyFailure,
  READ_ONLY_INSTALL_MESSAGE,
  UP_TO_DATE_MESSAGE,
} from "./updateStore";

const offered: UpdateInfo = { currentVersion: "2.0.6", version: "2.0.7", notes: "Notlar" };

/** A store over a fake updater whose every call the test answers by hand. */
function storeWithFakeUpdater() {
  const checks: ReturnType<typeof deferred<UpdateInfo | null>>[] = [];
  const installs: { done: ReturnType<typeof deferred<void>>; report: (p: Progress) => void }[] = [];
  const toasts: ToastInput[] = [];
  const store = createUpdateStore({
    checkUpdate: vi.fn(() => {
      const d = deferred<UpdateInfo | null>();
      checks.push(d);
      return d.promise;
    }),
    installPendingUpdate: vi.fn((report: (p: Progress) => void) => {
      const done = deferred<void>();
      installs.push({ done, report });
      return done.promise;
    }),
    toast: (t) => toasts.push(t),
  });
  const fields = () => {
    const { info, dialogOpen, checking, downloading, progress } = store.getState();
    return { info, dialogOpen, checking, downloading, progress };
  };
  return { store, checks, installs, toasts, fields };
}

/** Settles the pending promise callbacks. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function offeredStore() {
  const fake = storeWithFakeUpdater();
  const checking = fake.store.getState().checkForUpdates({ silent: true });
  fake.checks[0].resolve(offered);
  await checking;
  return fake;
}

describe("UpdateStore checks", () => {
  it("starts idle", () => {
    const { fields } = storeWithFakeUpdater();
    expect(fields()).toEqual({ info: null, dialogOpen: false, checking: false, downloading: false, progress: null });
  });

  it.each([
    ["a silent check that finds an update", true, offered, true, []],
    ["a manual check that finds an update", false, offered, true, []],
    ["a silent check that finds nothing", true, null, false, []],
    ["a manual check that finds nothing", false, null, false, [{ kind: "info", title: UP_TO_DATE_MESSAGE }]],
  ])("%s", async (_name, silent, answer, dialogOpen, toastsAfter) => {
    const { store, checks, toasts, fields } = storeWithFakeUpdater();
    const running = store.getState().checkForUpdates({ silent });
    expect(fields().checking).toBe(true);
    checks[0].resolve(answer);
    await running;
    expect(fields()).toEqual({ info: answer, dialogOpen, checking: false, downloading: false, progress: null });
    expect(toasts).toEqual(toastsAfter);
  });

  it("checks without the silent option by default", async () => {
    const { store, checks, toasts } = storeWithFakeUpdater();
    const running = store.getState().checkForUpdates();
    checks[0].resolve(null);
    await running;
    expect(toasts).toEqual([{ kind: "info", title: UP_TO_DATE_MESSAGE }]);
  });

  it.each([
    ["silent", true, []],
    ["manual", false, [{ kind: "error", title: CHECK_FAILED_PREFIX + "Ağ bağlantısı yok" }]],
  ])("a failed %s check leaves the offered update and its dialog as they were", async (_n, silent, toastsAfter) => {
    const { store, checks, toasts, fields } = await offeredStore();
    const running = store.getState().checkForUpdates({ silent });
    checks[1].reject("Ağ bağlantısı yok");
    await running;
    expect(fields()).toEqual({ info: offered, dialogOpen: true, checking: false, downloading: false, progress: null });
    expect(toasts).toEqual(toastsAfter);
  });

  it("a failed check with no dialog open goes back to idle", async () => {
    const { store, checks, fields } = storeWithFakeUpdater();
    const running = store.getState().checkForUpdates();
    checks[0].reject(new Error("zaman aşımı"));
    await running;
    expect(fields()).toEqual({ info: null, dialogOpen: false, checking: false, downloading: false, progress: null });
  });

  it("a check that finds nothing while the dialog is open closes it", async () => {
    const { store, checks, fields } = await offeredStore();
    const running = store.getState().checkForUpdates();
    checks[1].resolve(null);
    await running;
    expect(fields()).toMatchObject({ info: null, dialogOpen: false });
  });

  it("ignores a check while a check runs", async () => {
    const { store, checks, toasts } = storeWithFakeUpdater();
    const first = store.getState().checkForUpdates({ silent: true });
    await store.getState().checkForUpdates();
    expect(checks).toHaveLength(1);
    checks[0].resolve(null);
    await first;
    // The ignored manual check said nothing either.
    expect(toasts).toEqual([]);
  });

  it("ignores a check while an install runs", async () => {
    const { store, checks, fields } = await offeredStore();
    void store.getState().installUpdate();
    await store.getState().checkForUpdates();
    expect(checks).toHaveLength(1);
    expect(fields()).toMatchObject({ checking: false, downloading: true, dialogOpen: true });
  });
});

describe("UpdateStore installs", () => {
  it("shows progress while installing and stays there until the restart", async () => {
    const { store, installs, toasts, fields } = await offeredStore();
    void store.getState().installUpdate();
    expect(fields()).toMatchObject({ downloading: true, progress: null, dialogOpen: true });
    const { report } = installs[0];
    report(0);
    expect(fields().progress).toBe(0);
    report(42);
    expect(fields().progress).toBe(42);
    report(null);
    expect(fields().progress).toBeNull();
    report(100);
    // Success restarts the application; until it goes the store stays downloading.
    installs[0].done.resolve();
    await settle();
    expect(fields()).toEqual({ info: offered, dialogOpen: true, checking: false, downloading: true, progress: 100 });
    expect(toasts).toEqual([]);
  });

  it("ignores an install while an install runs", async () => {
    const { store, installs } = await offeredStore();
    void store.getState().installUpdate();
    await store.getState().installUpdate();
    expect(installs).toHaveLength(1);
  });

  it("keeps the dialog after a failed install and lets the user try again", async () => {
    const { store, installs, toasts, fields } = await offeredStore();
    const first = store.getState().installUpdate();
    installs[0].report(60);
    installs[0].done.reject("imza doğrulanamadı");
    await first;
    expect(fields()).toEqual({ info: offered, dialogOpen: true, checking: false, downloading: false, progress: null });
    expect(toasts).toEqual([{ kind: "error", title: INSTALL_FAILED_PREFIX + "imza doğrulanamadı" }]);

    void store.getState().installUpdate();
    expect(installs).toHaveLength(2);
    expect(fields()).toMatchObject({ downloading: true, progress: null });
  });

  it.each([
    ["Yeniden adlandırılamadı: Read-only file system (os error 30)", READ_ONLY_INSTALL_MESSAGE],
    ["READ-ONLY FILE SYSTEM", READ_ONLY_INSTALL_MESSAGE],
    ["kurulum klasörü yazılamadı (OS Error 30)", READ_ONLY_INSTALL_MESSAGE],
    ["Permission denied (os error 13)", INSTALL_FAILED_PREFIX + "Permission denied (os error 13)"],
    ["read only file system", INSTALL_FAILED_PREFIX + "read only file system"],
    ["os error 3", INSTALL_FAILED_PREFIX + "os error 3"],
  ])("a failure reading %j shows its own toast", async (text, title) => {
    const { store, installs, toasts } = await offeredStore();
    const running = store.getState().installUpdate();
    installs[0].done.reject(text);
    await running;
    expect(toasts).toEqual([{ kind: "error", title }]);
    expect(isReadOnlyFailure(text)).toBe(title === READ_ONLY_INSTALL_MESSAGE);
  });

  it("closeDialog forgets the offered update", async () => {
    const { store, fields } = await offeredStore();
    store.getState().closeDialog();
    expect(fields()).toMatchObject({ info: null, dialogOpen: false });
  });
});
