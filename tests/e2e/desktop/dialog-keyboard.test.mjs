// The keyboard in a modal dialog, in the real window: Tab and Shift+Tab go round the dialog's own
// controls and never reach the sidebar or the page behind the backdrop, and Escape gives the focus
// back to the control that opened the dialog. Each dialog is opened from its opener with Enter, as
// a person working from the keyboard does.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, Key, pressChord, reloadCold, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { openPageFromSidebar } from './lib/screen.mjs';
import { loadShopDatabase } from './lib/shop-db.mjs';
import { buy } from './lib/stock.mjs';

const PRESSES = 14;

// Marks the opener found by `find` (a function of the page returning an element) and focuses it.
function focusOpener(app, find) {
  return app.browser.execute((source) => {
    const opener = new Function(`return (${source})()`)();
    if (!opener) return false;
    opener.setAttribute('data-opener', '');
    opener.focus();
    return document.activeElement === opener;
  }, find.toString());
}

// Where the focus is: inside the one open modal dialog (and which control), or outside it.
function focusState(app) {
  return app.browser.execute(() => {
    const dialogs = [...document.querySelectorAll('[role="dialog"][aria-modal="true"]')];
    const active = document.activeElement;
    const describe = (node) => node?.getAttribute('aria-label') || node?.getAttribute('placeholder')
      || node?.innerText?.trim().split('\n')[0] || node?.tagName || null;
    return {
      // Named as assistive technology names it: by the element it points to first.
      dialogs: dialogs.map((d) => document.getElementById(d.getAttribute('aria-labelledby'))?.textContent ?? d.getAttribute('aria-label') ?? ''),
      inside: dialogs.length === 1 && dialogs[0].contains(active),
      on: describe(active),
      onOpener: active?.hasAttribute('data-opener') ?? false,
    };
  });
}

async function pressRound(app, keys, what) {
  const reached = new Set();
  for (let press = 1; press <= PRESSES; press += 1) {
    await pressChord(app, ...keys);
    const state = await focusState(app);
    assert.equal(state.inside, true, `${what} ${press}: the focus left the dialog for "${state.on}"`);
    reached.add(state.on);
  }
  return reached;
}

// Opens the dialog from its opener, goes round it both ways, closes it with Escape.
async function roundTheDialog(app, { name, opener, dialog, reaches }) {
  await waitFor(() => focusOpener(app, opener), { timeout: 10_000, interval: 100, what: `the opener of "${name}" to take the focus` });
  await pressChord(app, Key.Enter);
  await waitFor(async () => (await focusState(app)).dialogs.some((shown) => shown.includes(dialog)), { timeout: 10_000, interval: 50, what: `the dialog "${dialog}"` });
  const forward = await pressRound(app, [Key.Tab], 'Tab');
  await app.screenshot(`${name}-after-tab`);
  const backward = await pressRound(app, [Key.Shift, Key.Tab], 'Shift+Tab');
  await app.screenshot(`${name}-after-shift-tab`);
  for (const control of reaches) {
    assert.ok(forward.has(control) && backward.has(control), `both ways reach "${control}": ${[...forward]} / ${[...backward]}`);
  }
  await pressChord(app, Key.Escape);
  const after = await waitFor(async () => {
    const state = await focusState(app);
    return state.dialogs.length === 0 && state;
  }, { timeout: 5000, interval: 50, what: `the dialog "${dialog}" to close` });
  assert.equal(after.onOpener, true, `after Escape the focus is on "${after.on}", not on the opener`);
}

test('Tab stays inside a modal dialog, and Escape gives the focus back to its opener', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'dialog-keyboard', home: homeWithShop('dialog-klavye') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await loadShopDatabase(app);
    await buy(app, { imei: '352099001761481', model: 'iPhone 13', etiketNumarasi: 'A-1' });
    // The purchase went in through the command, past the page: a fresh page reads it.
    await reloadCold(app);

    await t.test('"Kasa Gideri Ekle"', async () => {
      await openPageFromSidebar(app, 'Kasa', '/kasa');
      await roundTheDialog(app, {
        name: 'till-expense',
        opener: () => [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Gider Ekle'),
        dialog: 'Kasa Gideri Ekle',
        reaches: ['Kapat', 'İptal', '1.500'],
      });
    });

    await t.test('the phone card', async () => {
      await openPageFromSidebar(app, 'Dashboard', '/');
      await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('li > button')].some((b) => b.innerText.includes('iPhone 13'))),
        { timeout: 10_000, interval: 100, what: 'the purchase among the recent activity' });
      await roundTheDialog(app, {
        name: 'phone-card',
        opener: () => [...document.querySelectorAll('li > button')].find((b) => b.innerText.includes('iPhone 13')),
        dialog: 'iPhone 13',
        reaches: ['Kapat', 'Özet', 'Kişiler', 'Zaman Çizelgesi'],
      });
    });

    await t.test('the command palette', async () => {
      await roundTheDialog(app, {
        name: 'palette',
        opener: () => [...document.querySelectorAll('header button')].find((b) => b.innerText.includes('IMEI, model, kişi ara')),
        dialog: 'Komut paleti',
        reaches: ['IMEI, model, kişi veya komut yaz…'],
      });
    });
  });
});
