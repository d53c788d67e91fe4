// The phones, purchases and sales lists of a shop with more rows than a screen holds: each draws
// only the rows in view under its header, and a row far down is reached by scrolling or by the
// keyboard, with its texts and actions as on a short list.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { axeViolations } from './lib/axe.mjs';
import { homeWithShop, Key, pressChord, waitForFrame } from './lib/frame.mjs';
import { listDrawing, listHasRow, scrollToRow } from './lib/lists.mjs';
import { waitFor } from './lib/proc.mjs';
import { openPageFromSidebar, waitForDialog } from './lib/screen.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';
import { shopStatements } from './lib/shop-gen.mjs';
import { waitForCard } from './lib/stock.mjs';

// 1200 phones: the odd ones in stock (600, the list shows the newest 500), the even ones sold.
const PHONES = 1200;
const imei = (id) => `35${String(id).padStart(13, '0')}`;

async function closeDialog(app, title) {
  await app.browser.$('[role="dialog"] button[aria-label="Kapat"]').click();
  await waitForDialog(app, title, { open: false });
}

test('long lists draw the rows in view', { timeout: 240_000 }, async (t) => {
  await withApp({ name: 'long-lists', home: homeWithShop('uzun-listeler') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    for (const statement of shopStatements(PHONES)) await execute(app, db, statement);

    await t.test('phones: a screenful drawn of 500; the 500th reached by scrolling opens its card', async () => {
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      await scrollToRow(app, imei(PHONES - 1), { selector: '[data-testid="phone-row"]' });
      const top = await listDrawing(app);
      assert.deepEqual(top.headers, ['Durum', 'Model', 'IMEI', 'Etiket No', 'Kozmetik', 'Pil', 'Maliyet', 'İşlem']);
      assert.ok(top.headerTop >= 0 && top.headerTop < 16, `the header ${top.headerTop} px below the view's top`);
      assert.ok(top.drawn > 5 && top.drawn < 100, `drawn ${top.drawn} of 500`);
      await app.screenshot('phones-top');

      const last = await scrollToRow(app, imei(201), { selector: '[data-testid="phone-row"]' });
      const cells = await app.browser.execute((row) => [...row.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim()), last);
      assert.equal(cells[0], 'Stokta');
      assert.equal(cells[2], imei(201));
      assert.equal(cells[3], 'E-201');
      const scrolled = await listDrawing(app);
      assert.ok(scrolled.scrollTop > 0, 'the list scrolled');
      assert.equal(scrolled.headerTop, 0, 'the header stays at the top over the scrolled rows');
      assert.ok(scrolled.drawn < 100, `drawn ${scrolled.drawn} of 500 after scrolling`);
      await app.screenshot('phones-end');
      assert.equal(await listHasRow(app, imei(199), { selector: '[data-testid="phone-row"]' }), false, 'the 501st phone is not listed');

      await (await scrollToRow(app, imei(201), { selector: '[data-testid="phone-row"]' })).$('td:nth-child(2)').click();
      await waitForCard(app, (s) => s && !s.loading && s.header.includes(imei(201)), 'the card of the 500th phone');
      await app.browser.keys(Key.Escape);
      await waitFor(async () => !(await app.browser.$('[data-testid="phone-drawer"]').isExisting()), { timeout: 5000, interval: 50, what: 'the card to close' });
    });

    await t.test('purchases: Tab walks the row actions past the drawn rows, keeping the focused row in view', async () => {
      await openPageFromSidebar(app, 'Alışlar', '/alislar');
      const first = await scrollToRow(app, `…${imei(PHONES - 1).slice(-6)}`, { selector: '[data-testid="purchase-row"]' });
      assert.match(await app.browser.$('[data-testid="purchases-summary"]').getText(), /^300 işlem · toplam ₺/);
      const drawnAtTop = (await listDrawing(app)).drawn;
      await first.$('button[aria-label="Alış kaydını sil"]').click();
      await waitForDialog(app, 'Alış Kaydını Sil');
      await closeDialog(app, 'Alış Kaydını Sil');
      await app.browser.execute((row) => row.querySelector('button[aria-label="Alış kaydını sil"]').focus(), first);
      const steps = drawnAtTop + 10;
      for (let i = 0; i < steps; i++) await app.browser.keys(Key.Tab);
      const focus = await app.browser.execute(() => {
        const row = document.activeElement.closest('tr[data-index]');
        const box = document.querySelector('[data-list-scroller]').getBoundingClientRect();
        const at = row?.getBoundingClientRect();
        return row && { index: Number(row.dataset.index), text: row.innerText, inView: at.top >= box.top && at.bottom <= box.bottom + 1 };
      });
      assert.equal(focus?.index, steps, 'the focus is on the row as many steps down');
      assert.ok(focus.inView, 'the focused row is in view');
      // The purchase at that place of the list: the newest unsold purchases, two phone ids apart.
      assert.ok(focus.text.includes(`…${imei(PHONES - 1 - 2 * steps).slice(-6)}`), focus.text);

      const last = await scrollToRow(app, `…${imei(601).slice(-6)}`, { selector: '[data-testid="purchase-row"]' });
      await last.$('button[aria-label="Alış kaydını sil"]').click();
      const dialog = await waitForDialog(app, 'Alış Kaydını Sil');
      assert.match(dialog.text, new RegExp(`IMEI:\\s*${imei(601)}`));
      await closeDialog(app, 'Alış Kaydını Sil');
      await app.screenshot('purchases-end');
    });

    await t.test('sales: the 300th sale reached by scrolling, with its badge and actions', async () => {
      await openPageFromSidebar(app, 'Satışlar', '/satislar');
      await scrollToRow(app, '', { selector: `tr[data-sale-id="${PHONES / 2}"]` });
      assert.ok((await listDrawing(app)).drawn < 100, 'a screenful of the 300 sales');
      await app.screenshot('sales-top');
      const last = await scrollToRow(app, `…${imei(602).slice(-6)}`, { selector: 'tr[data-sale-id="301"]' });
      const text = await last.getText();
      assert.match(text, /Tamamlandı/);
      assert.match(text, /Nakit/);
      await last.$('button[title="Satış kaydını sil"]').click();
      await waitForDialog(app, 'Satış Kaydını Sil');
      await closeDialog(app, 'Satış Kaydını Sil');
      await app.screenshot('sales-end');
    });

    await t.test('till: the list of every entry is a stop of the Tab key, and the keyboard scrolls it', async () => {
      await openPageFromSidebar(app, 'Kasa', '/kasa');
      await app.browser.$('button=Tümü').click();
      const list = '[data-testid="till-list"]';
      await waitFor(() => app.browser.execute((sel) => {
        const box = document.querySelector(sel);
        return !!box && box.scrollHeight > box.clientHeight * 3;
      }, list), { timeout: 10_000, interval: 100, what: 'a till list longer than its box' });
      assert.deepEqual(await axeViolations(app, ['scrollable-region-focusable'], 'main'), {});
      // From the last button above it, one Tab reaches the list, and Page Down scrolls it.
      await app.browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Gün Sonu PDF').focus());
      await pressChord(app, Key.Tab);
      const focused = await app.browser.execute((sel) => document.activeElement === document.querySelector(sel)
        && document.activeElement.getAttribute('aria-label'), list);
      assert.equal(focused, 'Kasa hareketleri');
      await pressChord(app, Key.PageDown);
      await waitFor(() => app.browser.execute((sel) => document.querySelector(sel).scrollTop > 0, list),
        { timeout: 5000, interval: 50, what: 'Page Down to scroll the till list' });
      await app.screenshot('till-list-focused');
    });
  });
});
