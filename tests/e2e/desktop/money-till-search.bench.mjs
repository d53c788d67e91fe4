// Not a test: the till's search typed at a person's pace in the real window, "Tümü" chosen, on a
// shop of many years (lib/shop-gen.mjs): for each text, the time from its last key to the frame
// from which the list on screen is the right one for good, and the longest gap between two frames
// the window drew while the text was typed and its list came, beside the longest in the second at
// rest before the first key. Run it alone:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/money-till-search.bench.mjs
// KIVO_BENCH_PHONES sets the sizes (default "20000,100000"), KIVO_BENCH_RUNS the runs per text (3),
// KIVO_BENCH_KEY_MS the time between two keys (120), KIVO_BENCH_LIMIT_MS how long a list may take
// after the last key before the run counts as "more than" that (30 000).
//
// The keys are typed by the page's own timers, each at its planned moment or as soon as the page
// is free after it, as a person's keys queue while a window is busy; the times count from the
// planned moment of the last key. The right list is the whole-list computation of lib/till-book.mjs
// over every till row: its newest row first, its length (at most 500) and the 500-row note, or the
// empty list's text.
import { test } from 'node:test';
import fs from 'node:fs';
import { withApp } from './lib/app.mjs';
import { homeWithShop, reloadCold, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { execute, loadShopDatabase, select, selectOne } from './lib/shop-db.mjs';
import { shopStatements } from './lib/shop-gen.mjs';
import { filterTillRows, processTillRows } from './lib/till-book.mjs';

const list = (text, fallback) => (text ?? fallback).split(',').map((s) => s.trim()).filter(Boolean);
const SIZES = list(process.env.KIVO_BENCH_PHONES, '20000,100000').map(Number);
const RUNS = Number(process.env.KIVO_BENCH_RUNS ?? 3);
const KEY_MS = Number(process.env.KIVO_BENCH_KEY_MS ?? 120);
const LIMIT_MS = Number(process.env.KIVO_BENCH_LIMIT_MS ?? 30_000);
const TEXTS = ['iphone', 'ışık', 'satış #12'];
// How long the list must stay right after it first is, before a run ends.
const STEADY_MS = 1500;
const SEARCH = 'input[placeholder="Telefon, IMEI veya açıklama ara…"]';

const tillEntriesSql = fs.readFileSync(new URL('../../../queries/till-entries.sql', import.meta.url), 'utf8');

// The till in "Tümü" with its unsearched list on screen.
async function openAll(app, newest) {
  await app.browser.execute(() => { location.hash = '#/kasa'; });
  await waitFor(() => app.browser.execute(() => {
    const button = [...document.querySelectorAll('main button[aria-pressed]')].find((b) => b.textContent.trim() === 'Tümü');
    if (button && button.getAttribute('aria-pressed') !== 'true') button.click();
    return button?.getAttribute('aria-pressed') === 'true';
  }), { timeout: 30_000, interval: 25, what: 'the period "Tümü"' });
  await waitFor(() => app.browser.execute((id) => document.querySelector('[data-till-row]')?.getAttribute('data-till-row') === String(id),
    newest), { timeout: 60_000, interval: 25, what: 'the whole list' });
}

// Types `text` into the search field at KEY_MS a key and watches every frame; answers the time
// from the last key to the frame that began the final run of right frames, and the longest frame.
async function typeAndWatch(app, text, want) {
  await app.browser.execute((text, keyMs, want, steadyMs, selector) => {
    const input = document.querySelector(selector);
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const keys = [...text];
    const bench = { done: false, settledAt: null, longest: 0, idleLongest: 0, frames: 0 };
    window.__searchBench = bench;
    const right = () => {
      const rows = document.querySelectorAll('[data-till-row]');
      if (want.count === 0) return rows.length === 0 && document.body.innerText.includes('Kasa hareketi bulunamadı.');
      const table = rows[0]?.closest('table');
      const listed = table ? Number(table.getAttribute('aria-rowcount')) - 1 : 0;
      const note = document.body.innerText.includes('Performans için en son 500 hareket gösteriliyor.');
      return rows[0].getAttribute('data-till-row') === String(want.head) && listed === Math.min(500, want.count)
        && note === want.count > 500;
    };
    input.focus();
    // A second of the window at rest first: how long its frames are on this machine before any key.
    const start = performance.now() + 1000;
    const lastKey = start + keyMs * (keys.length - 1);
    let typed = 0;
    const typeNext = () => {
      typed += 1;
      setValue.call(input, keys.slice(0, typed).join(''));
      input.dispatchEvent(new Event('input', { bubbles: true }));
      if (typed < keys.length) setTimeout(typeNext, Math.max(0, start + keyMs * typed - performance.now()));
    };
    setTimeout(typeNext, Math.max(0, start - performance.now()));
    let previous = null;
    let rightSince = null;
    const frame = (now) => {
      if (previous !== null && now >= start) bench.longest = Math.max(bench.longest, now - previous);
      else if (previous !== null) bench.idleLongest = Math.max(bench.idleLongest, now - previous);
      previous = now;
      bench.frames += 1;
      if (typed === keys.length && right()) {
        if (rightSince === null) rightSince = now;
      } else rightSince = null;
      if (rightSince !== null && now - rightSince >= steadyMs) {
        bench.settledAt = Math.max(0, rightSince - lastKey);
        bench.done = true;
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, text, KEY_MS, want, STEADY_MS, SEARCH);
  const result = await waitFor(() => app.browser.execute(() => (window.__searchBench.done ? window.__searchBench : null)),
    { timeout: LIMIT_MS + STEADY_MS + KEY_MS * text.length + 5000, interval: 50, what: `the list of "${text}"` }).catch(() => null);
  return result && { ms: Math.round(result.settledAt), longest: Math.round(result.longest), idle: Math.round(result.idleLongest) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

for (const phones of SIZES) {
  test(`the till's search typed in "Tümü" at ${phones} phones`, { timeout: 3_600_000 }, async () => {
    await withApp({ name: `till-search-${phones}`, home: homeWithShop(`kasa-arama-${phones}`) }, async (app) => {
      await app.waitForPage();
      await waitForFrame(app);
      await app.browser.setTimeout({ script: 600_000 });
      const db = await loadShopDatabase(app);
      for (const statement of shopStatements(phones)) await execute(app, db, statement);
      // One phone a search for "iphone" finds, bought now: the newest row of the till.
      await app.invoke('save_purchase', {
        args: { imei: '356938035643899', brandName: 'Apple', model: 'iPhone 13', cosmeticGrade: 'İyi', batteryHealth: 90,
          region: 'domestic', checks: [], price: 100_000, paymentMethod: 'cash', paymentLabel: 'Nakit' },
      });
      const book = processTillRows(await select(app, db, tillEntriesSql));
      const { newest } = await selectOne(app, db, 'SELECT id AS newest FROM till_entries ORDER BY date DESC, id DESC LIMIT 1');
      console.log(`# shop of ${phones} phones, ${book.length} till rows`);
      const lines = [];
      let lost = false;
      for (const text of TEXTS) {
        const found = filterTillRows(book, 'all', text, '', '');
        const want = { count: found.length, head: found[0]?.id ?? null };
        const runs = [];
        for (let run = 0; run < RUNS && !lost; run++) {
          try {
            await reloadCold(app);
            await openAll(app, newest);
            runs.push(await typeAndWatch(app, text, want));
          } catch (failure) {
            // A window that stops answering the driver ends the runs at this size.
            runs.push({ failed: String(failure.message ?? failure).split('\n')[0] });
            lost = true;
          }
          // Reads a reload left running finish before the next run measures.
          await new Promise((r) => setTimeout(r, 3000));
        }
        const timed = runs.filter((r) => r && r.failed === undefined);
        const shown = runs.map((r) => (r === null ? `more than ${LIMIT_MS} ms`
          : r.failed !== undefined ? `no answer from the window (${r.failed})`
            : `${r.ms} ms (longest frame ${r.longest} ms, at rest before ${r.idle} ms)`)).join(', ');
        const summary = runs.length === 0 ? 'not run (the window stopped answering at this size)'
          : timed.length === runs.length
          ? `; median ${median(timed.map((r) => r.ms))} ms, longest frame ${Math.max(...timed.map((r) => r.longest))} ms` : '';
        const line = `"${text}" (${want.count} rows) at ${phones} phones: last key to the right list ${shown}${summary}`;
        console.log(`# ${line}`);
        lines.push(line);
      }
      console.log(`# summary\n${lines.map((l) => `#   ${l}`).join('\n')}`);
    });
  });
}
