// Not a test: how long the till page takes, in the real window, from its mount to its first drawn
// rows with 100 000 till rows in the shop. Run it alone:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/money-till-load.bench.mjs
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import fs from 'node:fs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';
import { sleep, waitFor } from './lib/proc.mjs';

const tillSql = fs.readFileSync(new URL('../../../queries/till-entries.sql', import.meta.url), 'utf8');

// KIVO_TILL_ROWS runs it at another size, to see how the cost grows.
const ROWS = Number(process.env.KIVO_TILL_ROWS ?? 100_000);

test(`till page: mount to first rows at ${ROWS} till rows`, { timeout: 1_500_000 }, async () => {
  await withApp({ name: 'money-till-load', home: homeWithShop('kasa-yuk') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    // The whole list takes far longer than the driver's default 30 s for one script.
    await app.browser.setTimeout({ script: 600_000 });
    const db = await loadShopDatabase(app);
    // Half of the rows refer to sales and purchases, so each costs its two phone lookups.
    await app.invoke('save_purchase', {
      args: { imei: '356938035643899', brandName: 'Apple', model: 'iPhone 13', cosmeticGrade: 'İyi', batteryHealth: 90,
        region: 'domestic', checks: [], price: 100_000, paymentMethod: 'cash', paymentLabel: 'Nakit' },
    });
    await execute(app, db, `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${ROWS - 1})
      INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note)
      SELECT datetime('now','localtime', printf('-%d minutes', i * 5)), CASE WHEN i % 2 THEN 'in' ELSE 'out' END,
             'cash', 1000 + i % 700, CASE WHEN i % 2 THEN 'acquisition' ELSE 'manual' END, CASE WHEN i % 2 THEN 1 END,
             'hareket ' || i FROM k`);
    // The statement alone, through the bridge from the page, for comparison.
    const started = Date.now();
    const rows = await app.invoke('plugin:sql|select', { db, query: tillSql, values: [] });
    const selectMs = Date.now() - started;
    console.log(`till statement through the bridge: ${rows.length} rows in ${selectMs} ms (measured from the driver)`);
    const runs = [];
    for (let run = 0; run < 3; run++) {
      // From another route, after the till's cache has gone stale (5 s), so each run reads afresh.
      await app.browser.execute(() => { location.hash = '#/ayarlar'; });
      await sleep(6000);
      await app.browser.execute(() => {
        window.__tillStart = performance.now();
        location.hash = '#/kasa';
      });
      const ms = await waitFor(() => app.browser.execute(() => (document.querySelector('[data-till-row]')
        ? performance.now() - window.__tillStart : null)), { timeout: 600_000, interval: 20, what: 'the first till rows' });
      runs.push(Math.round(ms));
    }
    console.log(`till mount to first rows at ${ROWS} rows: ${runs.join(' ms, ')} ms`);
  });
});
