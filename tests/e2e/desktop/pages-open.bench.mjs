// Not a test: how long each page takes to open cold in the real window on a shop of many years,
// from the navigation to its first data row on screen. The shop is generated through the SQL bridge
// (recursive statements, a few seconds even at 100 000 phones): half of the phones sold, every
// purchase and sale in the till, dates spread over the last two years up to now.
//
// Run it alone, on an idle machine for figures worth comparing:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/pages-open.bench.mjs
// To compare two builds side by side in one run (each open of one build followed by the same open
// of the other, so both see the same load), name the other build's binary:
//   KIVO_BENCH_REFERENCE=/path/to/older/kivo-zaduva scripts/e2e build/kivo-zaduva tests/e2e/desktop/pages-open.bench.mjs
// Choose what it measures with:
//   KIVO_BENCH_PHONES  sizes, comma-separated (default "20000,100000")
//   KIVO_BENCH_PAGES   pages, comma-separated, from phones, purchases, sales, till-today, till-week,
//                      till-month, till-all, dashboard, archive (default: all of them)
//   KIVO_BENCH_RUNS    cold opens per page (default 3)
//   KIVO_BENCH_LIMIT_MS  how long one open may take before the page counts as "more than" that and
//                      its further runs (and, for a till period, the other periods) are skipped
//                      (default 60000)
// Each open starts from a reloaded page resting on a route without a page, so the query cache is
// empty and nothing of the page is drawn yet; the time is taken in the page, from setting the route
// to the first animation frame in which the page's first data row is in the document.
import { test } from 'node:test';
import { appBinary, withApp } from './lib/app.mjs';
import { homeWithShop, reloadCold, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { execute, loadShopDatabase, selectOne } from './lib/shop-db.mjs';
import { shopStatements } from './lib/shop-gen.mjs';

const list = (text, fallback) => (text ?? fallback).split(',').map((s) => s.trim()).filter(Boolean);
const SIZES = list(process.env.KIVO_BENCH_PHONES, '20000,100000').map(Number);
const RUNS = Number(process.env.KIVO_BENCH_RUNS ?? 3);
const LIMIT_MS = Number(process.env.KIVO_BENCH_LIMIT_MS ?? 60_000);
const REFERENCE = process.env.KIVO_BENCH_REFERENCE;

// What each page shows once its data is there. `press` is a button the user presses on the page
// first (the till's period); `ready` runs in the page and says whether the first data row is drawn.
const PAGES = {
  phones: { hash: '#/telefonlar', ready: { selector: '[data-testid="phone-row"]' } },
  purchases: { hash: '#/alislar', ready: { selector: '[data-testid="purchase-row"]' } },
  sales: { hash: '#/satislar', ready: { selector: 'tr[data-sale-id]' } },
  // The figures are drawn from the first frame with zeros; the count of phones shows the answer.
  dashboard: { hash: '#/', ready: { card: 'Toplam Telefon' } },
  archive: { hash: '#/gecmis-raporlar', ready: { selector: '[data-year]' } },
  'till-today': { hash: '#/kasa', press: 'Bugün', ready: { selector: '[data-till-row]' } },
  'till-week': { hash: '#/kasa', press: 'Bu Hafta', ready: { selector: '[data-till-row]' } },
  'till-month': { hash: '#/kasa', press: 'Bu Ay', ready: { selector: '[data-till-row]' } },
  'till-all': { hash: '#/kasa', press: 'Tümü', ready: { selector: '[data-till-row]' } },
};
const CHOSEN = list(process.env.KIVO_BENCH_PAGES, Object.keys(PAGES).join(','));
for (const name of CHOSEN) if (!PAGES[name]) throw new Error(`KIVO_BENCH_PAGES: no page "${name}"`);

// Sets the route and answers the milliseconds until the page's first data row was in a frame.
async function openMs(app, page) {
  await app.browser.execute((hash, press, ready) => {
    const bench = { t0: performance.now(), ms: null };
    window.__pageBench = bench;
    const pressed = () => {
      if (!press) return true;
      const button = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === press);
      if (!button) return false;
      if (button.getAttribute('aria-pressed') !== 'true') button.click();
      return button.getAttribute('aria-pressed') === 'true';
    };
    const drawn = () => {
      if (ready.selector) return document.querySelector(ready.selector) !== null;
      const card = [...document.querySelectorAll('main button')].find((b) => b.textContent.includes(ready.card));
      return card !== undefined && ready.want !== undefined && card.textContent.includes(ready.want);
    };
    const frame = () => {
      if (pressed() && drawn()) bench.ms = performance.now() - bench.t0;
      else requestAnimationFrame(frame);
    };
    location.hash = hash;
    requestAnimationFrame(frame);
  }, page.hash, page.press ?? null, page.ready);
  return waitFor(() => app.browser.execute(() => window.__pageBench.ms), { timeout: LIMIT_MS, interval: 25, what: `the first row of ${page.hash}` })
    .catch(() => null);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Starts one application per build, each on a shop of its own generated alike, and runs `body`
// with them all.
async function withShops(phones, builds, body, started = []) {
  if (started.length === builds.length) return body(started);
  const build = builds[started.length];
  return withApp({ name: `pages-open-${build.label}-${phones}`, home: homeWithShop(`sayfalar-${phones}`), binary: build.binary }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await app.browser.setTimeout({ script: 600_000 });
    const db = await loadShopDatabase(app);
    const made = Date.now();
    for (const statement of shopStatements(phones)) await execute(app, db, statement);
    const { n: tillRows } = await selectOne(app, db, 'SELECT COUNT(*) AS n FROM till_entries');
    const { n: live } = await selectOne(app, db, 'SELECT COUNT(*) AS n FROM phones WHERE deleted_at IS NULL');
    console.log(`# ${build.label}: shop of ${live} phones, ${tillRows} till rows generated in ${Date.now() - made} ms`);
    return withShops(phones, builds, body, [...started, { ...build, app, live }]);
  });
}

const builds = REFERENCE
  ? [{ label: 'before', binary: REFERENCE }, { label: 'after', binary: appBinary() }]
  : [{ label: 'this build', binary: appBinary() }];

for (const phones of SIZES) {
  test(`pages opened cold at ${phones} phones`, { timeout: 3_600_000 }, async () => {
    await withShops(phones, builds, async (shops) => {
      const lines = [];
      const tillTooSlow = new Set();
      for (const name of CHOSEN) {
        const till = name.startsWith('till-');
        const runs = new Map(shops.map((shop) => [shop.label, []]));
        for (let run = 0; run < RUNS; run++) {
          for (const shop of shops) {
            const mine = runs.get(shop.label);
            if ((till && tillTooSlow.has(shop.label)) || mine.some((r) => typeof r !== 'number')) continue;
            await reloadCold(shop.app);
            const ms = await openMs(shop.app, { ...PAGES[name], ready: { ...PAGES[name].ready, want: String(shop.live) } });
            if (ms === null) {
              if (till) tillTooSlow.add(shop.label);
              mine.push(`more than ${LIMIT_MS}`);
            } else mine.push(Math.round(ms));
          }
        }
        for (const shop of shops) {
          const mine = runs.get(shop.label);
          const timed = mine.filter((r) => typeof r === 'number');
          const figures = mine.length === 0
            ? `skipped (an earlier till period took more than ${LIMIT_MS} ms)`
            : `${mine.join(' ms, ')} ms${timed.length === mine.length ? ` (median ${median(timed)} ms)` : ''}`;
          const line = `${name} at ${phones} phones, ${shop.label}: ${figures}`;
          console.log(`# ${line}`);
          lines.push(line);
        }
      }
      console.log(`# summary\n${lines.map((l) => `#   ${l}`).join('\n')}`);
    });
  });
}
