// Not a test: how long a select of many rows takes to reach the page through the bridge, against
// what it cannot be faster than: the statement's own time plus JSON.parse of the same text in the
// page. Ten columns a row (integers, texts, a real, a null), about 210 bytes of JSON each. Run it
// alone (it takes a minute or two):
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/bridge-select.bench.mjs
// To compare two builds side by side in one run (each select of one build followed by the same
// select of the other, so both see the same load), name the other build's binary:
//   KIVO_BENCH_REFERENCE=/path/to/older/kivo-zaduva scripts/e2e build/kivo-zaduva tests/e2e/desktop/bridge-select.bench.mjs
// KIVO_SELECT_ROWS=10000,30000 picks other sizes; KIVO_SELECT_RUNS the runs per size (median shown).
import { test } from 'node:test';
import { appBinary, withApp } from './lib/app.mjs';
import { DB_URL } from './lib/shop-db.mjs';

const SIZES = (process.env.KIVO_SELECT_ROWS ?? '10000,100000').split(',').map(Number);
const RUNS = Number(process.env.KIVO_SELECT_RUNS ?? 3);
const REFERENCE = process.env.KIVO_BENCH_REFERENCE;

// Rows shaped like the phones list, made by the statement itself so nothing is written to the shop.
function rowsStatement(count) {
  return `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${count})
    SELECT i AS id, printf('35%013d', i) AS imei, 'Apple' AS brand, 'iPhone ' || (11 + i % 5) AS model,
           CASE i % 3 WHEN 0 THEN 'in_stock' WHEN 1 THEN 'sold' ELSE 'reserved' END AS status,
           1500000 + i * 7 AS purchase_price, 80 + i % 20 AS battery_health, 0.18 * i AS ratio,
           datetime('2025-01-01', printf('+%d minutes', i)) AS created_at,
           CASE WHEN i % 2 THEN NULL ELSE 'Kutulu, faturalı — şarj aleti yok' END AS notes
    FROM k`;
}

// The same rows read to the end but answered as one row: what the statement itself costs.
function statementOnly(count) {
  return `SELECT count(*) AS n, max(id), max(imei), max(brand), max(model), max(status), max(purchase_price),
                 max(battery_health), max(ratio), max(created_at), max(notes) FROM (${rowsStatement(count)})`;
}

// One measurement inside the page. The reply is read as the page's bridge module reads it; a build
// that still answers with a value is measured too (its text is made with JSON.stringify), so the
// same bench gives the figure before and after.
function measureInPage(db, rowsQuery, countQuery, done) {
  const ipc = window.webkit.messageHandlers.ipc;
  const read = (reply) => (typeof reply === 'string' ? JSON.parse(reply) : reply);
  (async () => {
    let started = performance.now();
    const counted = read(await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db, query: countQuery, values: [] } }));
    const statementMs = performance.now() - started;
    started = performance.now();
    const reply = await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db, query: rowsQuery, values: [] } });
    const rows = read(reply);
    const arrivalMs = performance.now() - started;
    const text = typeof reply === 'string' ? reply : JSON.stringify(reply);
    started = performance.now();
    const parsed = JSON.parse(text);
    const parseMs = performance.now() - started;
    done({
      rows: rows.length, expected: counted[0].n, parsedRows: parsed.length, bytes: text.length,
      textReply: typeof reply === 'string', statementMs, arrivalMs, parseMs,
    });
  })().catch((e) => done({ failed: String(e) }));
}

// Loads the shop database from the page, read either way as above.
function loadInPage(url, done) {
  window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:sql|load', args: { db: url } }).then(
    (reply) => done(typeof reply === 'string' ? JSON.parse(reply) : reply), (e) => done({ failed: String(e) }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const builds = REFERENCE
  ? [{ label: 'before', binary: REFERENCE }, { label: 'after', binary: appBinary() }]
  : [{ label: 'this build', binary: appBinary() }];

// Starts one application per build and runs `body` with them all, each with its database loaded.
async function withBuilds(body, started = []) {
  if (started.length === builds.length) return body(started);
  const build = builds[started.length];
  return withApp({ name: `bridge-select-${build.label.replace(/ /g, '-')}`, binary: build.binary }, async (app) => {
    await app.waitForPage();
    await app.browser.setTimeout({ script: 600_000 });
    app.browser.options.connectionRetryTimeout = 600_000;
    const db = await app.browser.executeAsync(loadInPage, DB_URL);
    if (typeof db !== 'string') throw new Error(`${build.label}: the database did not load: ${JSON.stringify(db)}`);
    return withBuilds(body, [...started, { ...build, app, db }]);
  });
}

test(`a select of ${SIZES.join(' and ')} rows through the bridge`, { timeout: 1_800_000 }, async () => {
  await withBuilds(async (shops) => {
    const lines = [];
    for (const size of SIZES) {
      const runs = new Map(shops.map((shop) => [shop.label, []]));
      for (let run = 0; run < RUNS; run++) {
        for (const shop of shops) {
          const m = await shop.app.browser.executeAsync(measureInPage, shop.db, rowsStatement(size), statementOnly(size));
          if (m.failed) throw new Error(`${shop.label}: ${m.failed}`);
          if (m.rows !== size || m.expected !== size || m.parsedRows !== size) {
            throw new Error(`${shop.label}: expected ${size} rows, got ${m.rows} (statement counted ${m.expected})`);
          }
          runs.get(shop.label).push(m);
        }
      }
      for (const shop of shops) {
        const mine = runs.get(shop.label);
        const arrival = median(mine.map((m) => m.arrivalMs));
        const parse = median(mine.map((m) => m.parseMs));
        const statement = median(mine.map((m) => m.statementMs));
        const floor = parse + statement;
        const line = `select ${size} rows x 10 columns, ${shop.label} (${(mine[0].bytes / 1e6).toFixed(1)} MB as ${mine[0].textReply ? 'text' : 'a value'}): `
          + `arrives in ${arrival.toFixed(0)} ms; statement ${statement.toFixed(0)} ms + JSON.parse ${parse.toFixed(0)} ms = `
          + `${floor.toFixed(0)} ms; ratio ${(arrival / floor).toFixed(2)} (goal at most 1.5); `
          + `runs ${mine.map((m) => m.arrivalMs.toFixed(0)).join(', ')} ms`;
        console.log(line);
        lines.push(line);
      }
    }
    if (shops.length > 1) console.log(`# summary\n${lines.map((l) => `#   ${l}`).join('\n')}`);
  });
});
