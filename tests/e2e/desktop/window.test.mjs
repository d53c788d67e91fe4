// The one main window: its title bar, its size and place, its limits, and its end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startApp, withApp } from './lib/app.mjs';
import { isAlive, waitFor } from './lib/proc.mjs';
import { WINDOW_TITLE } from './lib/shop-files.mjs';
import { mainWindowOf, screenSize } from './lib/x11.mjs';

test('the main window opens titled for the shop, 1440×900 and centred', { timeout: 90_000 }, async () => {
  await withApp({ name: 'window-opens' }, async (app) => {
    await app.waitForPage();
    await app.screenshot('first-start');

    const window = await mainWindowOf(app.pid);
    assert.equal(window.title, WINDOW_TITLE);
    assert.deepEqual({ width: window.width, height: window.height }, { width: 1440, height: 900 });

    const screen = await screenSize();
    assert.deepEqual(
      { x: window.x, y: window.y },
      { x: Math.floor((screen.width - 1440) / 2), y: Math.floor((screen.height - 900) / 2) },
      'the window is centred on the screen',
    );

    const rect = await app.browser.getWindowRect();
    assert.deepEqual({ width: rect.width, height: rect.height }, { width: 1440, height: 900 });
  });
});

test('the window grows freely but never shrinks below 1200×720', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'window-limits' }, async (app) => {
    await app.waitForPage();
    const cases = [
      { asked: [1600, 1000], expected: [1600, 1000] },
      { asked: [1000, 600], expected: [1200, 720] },
      { asked: [1300, 600], expected: [1300, 720] },
      { asked: [1100, 800], expected: [1200, 800] },
      { asked: [1200, 720], expected: [1200, 720] },
    ];
    for (const { asked, expected } of cases) {
      await t.test(`asked ${asked.join('×')}, gets ${expected.join('×')}`, async () => {
        const [width, height] = asked;
        await app.browser.setWindowRect(null, null, width, height);
        const [ew, eh] = expected;
        const window = await waitFor(async () => {
          const w = await mainWindowOf(app.pid);
          return w.width === ew && w.height === eh ? w : null;
        }, { timeout: 5000, what: `the window to measure ${ew}×${eh}` }).catch(async () => mainWindowOf(app.pid));
        assert.deepEqual({ width: window.width, height: window.height }, { width: ew, height: eh });
      });
    }
  });
});

test('ending the session closes the window and ends the whole process', { timeout: 90_000 }, async () => {
  const app = await startApp({ name: 'window-close' });
  try {
    await app.waitForPage();
    const pid = app.pid;
    await app.browser.deleteSession();
    app.forgetSession();
    await waitFor(() => !isAlive(pid), { timeout: 10_000, what: 'the application to exit after its window closed' });
    await waitFor(() => app.applicationProcesses().length === 0, {
      timeout: 10_000, what: 'the application\'s helper processes to end',
    });
  } finally {
    await app.stop();
  }
});

// With the engine's default collector only young objects are collected while the page stays open,
// and the garbage of each sale's older objects stayed resident all day (some 5 MB a trade; see
// trade-memory.bench.mjs). The web process takes the setting from the program's environment.
test('the page\'s web process runs every collection of its script engine as a whole one', { timeout: 90_000 }, async () => {
  await withApp({ name: 'window-collector' }, async (app) => {
    await app.waitForPage();
    const settings = app.applicationProcesses().flatMap((pid) => {
      try {
        if (path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) !== 'WebKitWebProcess') return [];
        const environment = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
        return [environment.find((entry) => entry.startsWith('JSC_useGenerationalGC=')) ?? 'unset'];
      } catch {
        return [];
      }
    });
    assert.deepEqual(settings, ['JSC_useGenerationalGC=0']);
  });
});
