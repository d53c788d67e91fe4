// The panel on a phone's screen and under its hardware: Back while a sheet is open, the largest
// figures a shop can have at 390×844, and the keyboard's search key.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitFor } from '../../desktop/lib/proc.mjs';
import { PHONE, withPhone } from './phone-browser.mjs';
import { PENDING, withShop } from './shop.mjs';
import {
  answerWith, closeSheetByButton, cards, fill, screenState, settled, sheetText, tap, waitForScreen, watchFetch,
} from './page.mjs';

// A hundred billion liras less a kuruş, with a minus where a figure can go below zero: longer than
// any till or month a shop will have (a seven-digit month with kuruş already widened the page),
// and still written to the kuruş by the panel's money format, which divides by 100 in the
// browser's floating point.
const LARGEST = 9_999_999_999_999;
const LARGEST_DASHBOARD = {
  today_sales_count: LARGEST, today_sales_total: LARGEST, month_profit: -LARGEST, cash_balance: -LARGEST, stock_count: LARGEST,
};
const LARGEST_TILL = {
  cash_balance: -LARGEST, today_income: LARGEST, today_expense: LARGEST, month_income: LARGEST, month_expense: LARGEST,
};

async function openPaired(browser, shop, hash) {
  const token = await shop.pairedToken();
  await browser.url(`${shop.origin}/api/v1/info`);
  await browser.execute((t) => localStorage.setItem('kivo.token', t), token);
  await browser.url(`${shop.origin}/${hash}`);
  await waitForScreen(browser, (s) => s.app && s.hash === hash, hash);
  await settled(browser);
}

// Where the page and its parts lie on the screen, in CSS pixels.
function layout(browser) {
  return browser.execute(() => {
    const box = (node) => { const r = node.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    return {
      width: innerWidth,
      height: innerHeight,
      scrollWidth: document.documentElement.scrollWidth,
      tabbar: box(document.querySelector('.tabbar')),
      tabs: [...document.querySelectorAll('.tabbar a')].map(box),
      figures: [...document.querySelectorAll('#view .kpi')].map((k) => {
        const value = k.querySelector('.kpi-value');
        return { label: k.querySelector('.kpi-label').textContent, cell: box(k), value: box(value), spill: value.scrollWidth - value.clientWidth };
      }),
    };
  });
}

// `screen` is the page's size before the figures came: 390×844 in Chromium's phone; WebKit's
// MiniBrowser cannot make its window narrower than its own toolbar, so there it is that width.
function assertFitsThePhone(seen, screen, what) {
  assert.deepEqual([seen.width, seen.height], [screen.width, screen.height], `${what}: the page was not zoomed out`);
  assert.equal(seen.scrollWidth, screen.width, `${what}: the page is no wider than the phone`);
  const { tabbar } = seen;
  assert.ok(tabbar.left >= 0 && tabbar.right <= seen.width && tabbar.bottom <= seen.height, `${what}: the tab bar ${JSON.stringify(tabbar)}`);
  for (const tab of seen.tabs) assert.ok(tab.left >= 0 && tab.right <= seen.width, `${what}: a tab ${JSON.stringify(tab)}`);
  assert.ok(seen.figures.length >= 5, `${what}: the figures are drawn`);
  for (const f of seen.figures) {
    assert.ok(f.value.left >= f.cell.left && f.value.right <= f.cell.right && f.spill <= 0, `${what}: "${f.label}" stays in its cell ${JSON.stringify(f)}`);
  }
}

export function screenSuite(engine) {
  test(`the panel on a phone's screen in ${engine}`, { timeout: 240_000 }, (t) => withShop(`panel-${engine}-screen`, async (shop) => {
    // [what, the view the panel is opened at, the taps to the view, the taps to the form, a field
    // of the form, where Back goes once the sheet is closed by its button]
    const forms = [
      ['a sale half filled, on the first view the panel opened', '#/telefonlar', [], ['Apple iPhone 13', 'Sat'],
        'Satış fiyatı (₺)', { path: '/api/v1/info', hash: '' }],
      ['a payment half filled, one view further', '#/pano', ['Tahsilat'], [PENDING.customer],
        'Tahsil edilen tutar (₺)', { path: '/', hash: '#/pano' }],
    ];
    for (const [what, opened, toView, toForm, caption, backAfterClose] of forms) {
      await t.test(`Back closes the sheet and keeps the view: ${what}`, async () => {
        await withPhone(engine, `back-${opened.slice(2)}`, async ({ browser }) => {
          await openPaired(browser, shop, opened);
          for (const step of toView) {
            await tap(browser, step);
            await settled(browser);
          }
          const view = (await screenState(browser)).hash;
          for (const step of toForm) await tap(browser, step);
          await waitFor(() => sheetText(browser).then((x) => x.body.includes(caption)), { what: 'the form' });
          await fill(browser, caption, '12.000');
          await browser.back();
          const s = await waitForScreen(browser, (x) => !x.sheet, 'the sheet to close');
          assert.deepEqual([s.app, s.hash, await browser.execute(() => location.pathname)], [true, view, '/']);
          assert.ok((await cards(browser)).length > 0, 'the view under the sheet is still drawn');

          // Closed by its own button, the sheet leaves no step of its own behind: Back goes on to
          // where this view was reached from.
          await tap(browser, toForm[0]);
          await waitForScreen(browser, (x) => x.sheet, 'the sheet again');
          await closeSheetByButton(browser);
          await waitForScreen(browser, (x) => !x.sheet, 'the sheet to close by its button');
          await browser.back();
          const where = () => browser.execute(() => [location.pathname, location.hash]);
          await waitFor(async () => (await where()).join(' ') === `${backAfterClose.path} ${backAfterClose.hash}`,
            { what: `Back to ${JSON.stringify(backAfterClose)}` });
        });
      });
    }

    await t.test('the largest figures stay in their cells on a phone\'s screen (390×844), the tab bar on it', async () => {
      await withPhone(engine, 'largest-figures', async (phone) => {
        const { browser } = phone;
        await openPaired(browser, shop, '#/pano');
        const screen = await browser.execute(() => ({ width: innerWidth, height: innerHeight }));
        if (engine === 'chromium') assert.deepEqual(screen, PHONE);
        await watchFetch(browser);
        await answerWith(browser, '/dashboard', LARGEST_DASHBOARD);
        await answerWith(browser, '/till/summary', LARGEST_TILL);
        await browser.$('#refreshBtn').click();
        await settled(browser);
        assert.equal((await browser.$('#view .kpi-value').getText()).replace(/\s/g, ''), String(LARGEST));
        assertFitsThePhone(await layout(browser), screen, 'the dashboard');
        await phone.screenshot('largest-dashboard');
        await tap(browser, 'Kasa');
        await settled(browser);
        assertFitsThePhone(await layout(browser), screen, 'the till');
        await phone.screenshot('largest-till');
      });
    });

    await t.test('the keyboard\'s search key searches at once and puts the keyboard away', async () => {
      await withPhone(engine, 'search-key', async ({ browser }) => {
        await openPaired(browser, shop, '#/telefonlar');
        await watchFetch(browser);
        // How many phone lists were asked for as the key went down, and once the panel had it.
        await browser.execute(() => {
          const count = () => window.__fetches.filter((f) => f.path === '/phones').length;
          window.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.__beforeKey = count(); }, true);
          window.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.__afterKey = count(); });
        });
        const search = await browser.$('#view input[type=search]');
        await search.setValue('iphone');
        await browser.keys('Enter');
        const counted = await waitFor(() => browser.execute(() => window.__afterKey !== undefined && [window.__beforeKey, window.__afterKey]),
          { what: 'the key' });
        assert.equal(counted[1], counted[0] + 1, 'the list is asked for within the key press');
        assert.equal(await browser.execute(() => document.activeElement?.type === 'search'), false, 'the keyboard is away');
        await waitFor(() => cards(browser).then((c) => c.length === 1), { what: 'the search to narrow the list' });
        assert.deepEqual((await cards(browser)).map((c) => c.title), ['Apple iPhone 13']);
      });
    });
  }));
}
