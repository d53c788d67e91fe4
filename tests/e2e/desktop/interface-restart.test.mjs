// The three interface settings that outlive a restart: the collapsed sidebar, the theme and the
// privacy mode, kept in the web view's local storage under HOME/Library/WebKit. Each run is a new
// application on the same HOME; it first checks what the run before left, then changes it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import {
  Key, frameState, homeWithShop, pressChord, storedSettings, waitForFrame, waitForSidebarWidth, webDataDir,
} from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';

// No page switches the privacy mode yet, so the run calls the store's own action from the page,
// as the dashboard's control will; the store is handed to a window under WebDriver only.
const privacyMode = (app) => app.browser.execute(() => window.kivoUiStore?.getState().privacyMode ?? null);
const setPrivacyMode = async (app, on) => {
  if ((await privacyMode(app)) !== on) await app.browser.execute(() => window.kivoUiStore.getState().togglePrivacyMode());
  assert.equal(await privacyMode(app), on, 'the store took the privacy mode');
};

const toggleTheme = async (app) => {
  const dark = (await frameState(app)).dark;
  await app.browser.$('button[aria-label="Tema değiştir"]').click();
  await waitFor(async () => (await frameState(app)).dark !== dark, { timeout: 3000, what: 'the theme to change' });
};

const runs = [
  {
    name: 'a first run starts expanded and light, with nothing stored',
    expect: { collapsed: false, width: 208, dark: false, themeButton: 'moon', privacy: false },
    stored: { theme: null, sidebarCollapsed: null, privacyMode: null },
    change: async (app) => {
      await pressChord(app, Key.Ctrl, 'b');
      await waitForSidebarWidth(app, 52);
      await toggleTheme(app);
      await setPrivacyMode(app, true);
    },
  },
  {
    name: 'the next run starts collapsed and dark, drawn so from the first frame',
    expect: { collapsed: true, width: 52, dark: true, themeButton: 'sun', privacy: true },
    stored: { theme: 'dark', sidebarCollapsed: '1', privacyMode: '1' },
    change: async (app) => {
      await pressChord(app, Key.Ctrl, 'b');
      await waitForSidebarWidth(app, 208);
      await toggleTheme(app);
      await setPrivacyMode(app, false);
    },
  },
  {
    name: 'a run after switching back starts expanded and light again',
    expect: { collapsed: false, width: 208, dark: false, themeButton: 'moon', privacy: false },
    stored: { theme: 'light', sidebarCollapsed: '0', privacyMode: '0' },
  },
];

test('the collapsed sidebar, the theme and the privacy mode survive a restart', { timeout: 120_000 }, async (t) => {
  const home = homeWithShop('ayarlar-kalici');
  for (const [index, run] of runs.entries()) {
    await withApp({ name: `settings-run-${index + 1}`, home }, async (app) => {
      await app.waitForPage();
      await t.test(run.name, async () => {
        // Read at once: the sidebar's width moves over 200 ms, so a store that took the stored
        // value only after its first drawing would still be on its way here.
        await waitFor(() => app.browser.execute(() => !!document.querySelector('aside')), { timeout: 10_000, what: 'the frame' });
        const first = await frameState(app);
        // The privacy mode as the interface restored it: what every page that masks amounts reads.
        const privacy = await privacyMode(app);
        assert.deepEqual(
          { collapsed: first.collapsed, width: first.sidebarWidth, dark: first.dark, themeButton: first.themeButton, privacy },
          run.expect,
        );
        assert.deepEqual(await storedSettings(app), run.stored);
        await waitForFrame(app);
        if (run.change) await run.change(app);
      });
    });
  }
  await t.test('the web view keeps its data under HOME/Library/WebKit', () => {
    assert.ok(fs.statSync(webDataDir(home)).isDirectory());
  });
});
