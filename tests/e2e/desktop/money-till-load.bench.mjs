// Not a test: how long the till page takes, in the real window, from its mount to the rows of each
// period on screen, with 20 000 and then 100 000 till rows in the shop. Run it alone:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/money-till-load.bench.mjs
// KIVO_TILL_SIZES (comma-separated) sets the sizes; KIVO_TILL_RUNS the runs per period (3);
// KIVO_TILL_CAP_MS how long one open may take before it counts as "more than" that (60 000).
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { sleep, waitFor } from './lib/proc.mjs';

const SIZES = (process.env.KIVO_TILL_SIZES ?? '20000,100000').split(',').map(Number);
const RUNS = Number(process.env.KIVO_TILL_RUNS ?? 3);
const CAP_MS = Number(process.env.KIVO_TILL_CAP_MS ?? 60_000);
const PERIODS = [['today', 'Bugün', "substr(date, 1, 10) = date('now','localtime')"],
  ['week', 'Bu Hafta', "substr(date, 1, 10) >= date('now','localtime','weekday 0','-6 days')"],
  ['month', 'Bu Ay', "substr(date, 1, 7) = strftime('%Y-%m','now','localtime')"],
  ['all', 'Tümü', '1']];

// Till rows up to `total`, five minutes apart back from now; every other one pays for a purchase,
// so it costs its phone lookups.
async function growTill(app, db, total) {
  const [{ n }] = await select(app, db, 'SELECT COUNT(*) AS n FROM till_entries');
  await execute(app, db, `WITH RECURSIVE k(i) AS (SELECT $1 UNION ALL SELECT i + 1 FROM k WHERE i < $2)
    INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note)
    SELECT datetime('now','localtime', printf('-%d minutes', i * 5)), CASE WHEN i % 2 THEN 'in' ELSE 'out' END,
           CASE WHEN i % 3 THEN 'cash' ELSE 'pos' END, 1000 + i % 700, CASE WHEN i % 2 THEN 'acquisition' ELSE 'manual' END,
           CASE WHEN i % 2 THEN 1 END, 'hareket ' || i FROM k`, [n + 1, total]);
}

// From another route, after the till's cache has gone stale (5 s): open the till, pick the period,
// and wait until the list holds that period's newest rows (the 500 newest, or all when fewer).
async function openTill(app, button, newest, shown) {
  try {
    return await timedOpen(app, button, newest, shown);
  } catch {
    // A page busy past the driver's own timeout counts as past the cap.
    return null;
  }
}

async function timedOpen(app, button, newest, shown) {
  await app.browser.execute(() => { location.hash = '#/ayarlar'; });
  await sleep(6000);
  await app.browser.execute((label) => {
    window.__tillStart = performance.now();
    location.hash = '#/kasa';
    // The period is chosen as soon as its button is there, as a person would.
    const pick = () => {
      const b = [...document.querySelectorAll('button[aria-pressed]')].find((x) => x.textContent === label);
      if (b) b.click();
      else requestAnimationFrame(pick);
    };
    requestAnimationFrame(pick);
  }, button);
  return waitFor(() => app.browser.execute((id, count) => {
    const first = document.querySelector('[data-till-row]');
    const table = first?.closest('table');
    const listed = table?.hasAttribute('aria-rowcount') ? Number(table.getAttribute('aria-rowcount')) - 1
      : document.querySelectorAll('[data-till-row]').length;
    return first && first.getAttribute('data-till-row') === String(id) && listed === count
      ? Math.round(performance.now() - window.__tillStart) : null;
  }, newest, shown), { timeout: CAP_MS, interval: 20, what: 'the period\'s rows' }).catch(() => null);
}

test(`till page: mount to the rows of each period at ${SIZES.join(' and ')} till rows`, { timeout: 3_000_000 }, async () => {
  await withApp({ name: 'money-till-load', home: homeWithShop('kasa-yuk') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await app.browser.setTimeout({ script: 600_000 });
    const db = await loadShopDatabase(app);
    await app.invoke('save_purchase', {
      args: { imei: '356938035643899', brandName: 'Apple', model: 'iPhone 13', cosmeticGrade: 'İyi', batteryHealth: 90,
        region: 'domestic', checks: [], price: 100_000, paymentMethod: 'cash', paymentLabel: 'Nakit' },
    });
    let capped = false;
    for (const size of SIZES) {
      await growTill(app, db, size);
      console.log(`${size} rows written`);
      const [{ newest }] = await select(app, db, 'SELECT id AS newest FROM till_entries ORDER BY date DESC, id DESC LIMIT 1');
      for (const [period, button, where] of PERIODS) {
        if (capped) {
          console.log(`${size} rows, ${period}: not run (a smaller open already took more than ${CAP_MS} ms)`);
          continue;
        }
        const [{ n }] = await select(app, db, `SELECT COUNT(*) AS n FROM till_entries WHERE ${where}`);
        const runs = [];
        for (let run = 0; run < RUNS; run++) {
          const ms = await openTill(app, button, newest, Math.min(500, n));
          if (ms === null) {
            runs.push(`>${CAP_MS}`);
            capped = true;
            break;
          }
          runs.push(ms);
        }
        console.log(`${size} rows, ${period} (${n} rows in the period): mount to rows ${runs.join(' ms, ')} ms`);
      }
    }
  });
});
