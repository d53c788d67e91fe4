// Not a test: what a day of trades leaves in the web process. In the real window on a shop of
// 20 000 phones, phones are bought through the quick purchase and sold through the checkout, one
// after the other, as a person at the counter does; the web process's resident memory is read
// after the first 10 trades, after all of them, and through an idle stretch after that. Run it alone:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/trade-memory.bench.mjs
// KIVO_TRADE_PHONES sets the shop's size (20000), KIVO_TRADE_COUNT the purchases and sales (100),
// KIVO_TRADE_IDLE_S the idle stretch in seconds (600). The figure to watch: the last idle reading
// less the one after the first 10 trades, which stays within 10 MB.
//
// The window runs as the shop runs it. The program makes every collection of the script engine a
// whole one: with the engine's default, generational collector the web process grew by some 5 MB a
// trade and gave nothing back while idle, yet what the page kept alive after a full collection
// stayed about 20 MB through the trades (the queries in the cache, the toasts and the page's nodes as
// few after 30 trades as after 5): the growth was the garbage of old objects, which waits for a full
// collection, and an idle page allocates nothing that would start one. KIVO_TRADE_GENERATIONAL_GC=1
// runs the window with the default collector, to compare. Beside each reading stands the script heap
// after the last collection, read from the engine's own log of its collections.
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { sleep } from './lib/proc.mjs';
import { shopStatements } from './lib/shop-gen.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';

const PHONES = Number(process.env.KIVO_TRADE_PHONES ?? 20_000);
const TRADES = Number(process.env.KIVO_TRADE_COUNT ?? 100);
const IDLE_S = Number(process.env.KIVO_TRADE_IDLE_S ?? 600);
const FIRST = 10;
const BOUND_MB = 10;

// A valid IMEI (Luhn check digit) for trade `n`, apart from the generated shop's.
function imeiOf(n) {
  const body = `49015420${String(n).padStart(6, '0')}`;
  let sum = 0;
  for (let i = 0; i < 14; i++) {
    let d = Number(body[13 - i]);
    if (i % 2 === 0) d *= 2;
    sum += d > 9 ? d - 9 : d;
  }
  return body + ((10 - (sum % 10)) % 10);
}

// The web process of this application: the WebKitWebProcess among the processes with its HOME.
function webProcess(app) {
  const found = app.applicationProcesses().filter((pid) => {
    try {
      return path.basename(fs.readlinkSync(`/proc/${pid}/exe`)) === 'WebKitWebProcess';
    } catch {
      return false;
    }
  });
  if (found.length !== 1) throw new Error(`expected one web process, found ${found.length}`);
  return found[0];
}

// The engine's log of its collections (on the web process's standard error) ends each with the
// heap's size after it: "[GC<heap>: … => 20612kb, p=… END]". The page's heap is the largest of
// those logged (a worker has a small one of its own); its latest size in MB, or null.
function heapAfterCollectionMb(app) {
  const latest = new Map();
  for (const m of app.output.stderr.matchAll(/\[GC<(\w+)>: [^\n]*=> (\d+)kb, p=[^\n]*END\]/g)) latest.set(m[1], Number(m[2]) / 1024);
  return latest.size === 0 ? null : Math.max(...latest.values());
}

function residentMb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

// One purchase through the quick purchase (F2, the fields, Ctrl+Enter) and one sale of that phone
// through the checkout, done by the page's own controls in the page; answers a failure's text or null.
function tradeInPage(imei, done) {
  const until = (probe, what, ms = 30_000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const look = () => {
      const found = probe();
      if (found) resolve(found);
      else if (performance.now() - started > ms) reject(new Error(`no ${what}`));
      else setTimeout(look, 20);
    };
    look();
  });
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // Key by key, as a person types: every text the field holds on the way is one the page sees.
  const type = async (input, text) => {
    for (let i = 1; i <= text.length; i++) {
      setValue.call(input, text.slice(0, i));
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
    }
  };
  const byPlaceholder = (text) => document.querySelector(`input[placeholder="${text}"]`);
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
  const field = (label) => [...document.querySelectorAll('label')]
    .find((l) => l.querySelector('span')?.textContent.trim() === label)?.querySelector('input');
  const press = (key, extra = {}) => window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...extra }));
  (async () => {
    press('F2');
    await until(() => document.querySelector('[data-testid="quick-purchase"]'), 'quick purchase');
    await type(await until(() => byPlaceholder('15 haneli IMEI — boş bırakılabilir'), 'IMEI field'), imei);
    await type(byPlaceholder('Seçin ya da yazın…'), 'Deneme Marka');
    await type(await until(() => { const m = byPlaceholder('Örn: iPhone 15 Pro Max 256 GB'); return m && !m.disabled && m; }, 'model field'), 'Galaxy S23');
    await type(byPlaceholder('14.500'), '9.000');
    [...document.querySelectorAll('[data-testid="quick-purchase"] button[aria-pressed]')]
      .find((b) => b.textContent.includes('İyi')).click();
    await until(() => button('Alışı Kaydet'), 'a savable purchase');
    press('Enter', { ctrlKey: true });
    await until(() => !document.querySelector('[data-testid="quick-purchase"]'), 'the purchase to close');

    location.hash = '#/satislar';
    (await until(() => button('Yeni Satış Yap'), 'the sales list')).click();
    await type(await until(() => document.querySelector('input[aria-label="Stokta ara"]'), 'the stock search'), imei);
    const pick = await until(() => {
      const cards = document.querySelectorAll('[aria-label="Satılacak Telefon"] button[data-phone-id]');
      return cards.length === 1 && cards[0].textContent.includes('Galaxy S23') && cards[0];
    }, 'the bought phone in the stock');
    pick.click();
    await until(() => document.querySelector('[data-testid="selected-phone"]'), 'the selected phone');
    await type(field('Toplam Satış Tutarı (₺)'), '12000');
    (await until(() => button('Satışı Kaydet'), 'a savable sale')).click();
    await until(() => button('Yeni Satış Yap') && !document.querySelector('[data-testid="selected-phone"]'), 'the sale to be saved');
    location.hash = '#/';
  })().then(() => done(null), (error) => done(String(error?.message ?? error)));
}

test(`web process memory over ${TRADES} purchases and sales at ${PHONES} phones`, { timeout: 7_200_000 }, async () => {
  const env = { JSC_logGC: '1', ...(process.env.KIVO_TRADE_GENERATIONAL_GC === '1' ? { JSC_useGenerationalGC: '1' } : {}) };
  await withApp({ name: 'trade-memory', home: homeWithShop('ticaret-bellek'), env }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await app.browser.setTimeout({ script: 600_000 });
    const db = await loadShopDatabase(app);
    for (const statement of shopStatements(PHONES)) await execute(app, db, statement);
    const web = webProcess(app);
    const reading = (when) => [when, residentMb(web), heapAfterCollectionMb(app)];
    const readings = [reading('start')];
    for (let n = 1; n <= TRADES; n++) {
      const failure = await app.browser.executeAsync(tradeInPage, imeiOf(n));
      if (failure) throw new Error(`trade ${n}: ${failure}`);
      if (n === FIRST || n % 25 === 0) readings.push(reading(`after ${n} trades`));
    }
    for (let s = 60; s <= IDLE_S; s += 60) {
      await sleep(60_000);
      readings.push(reading(`idle ${s / 60} min`));
    }
    for (const [when, mb, heap] of readings) {
      console.log(`# ${when}: ${mb.toFixed(1)} MB (script heap ${heap === null ? '?' : heap.toFixed(1)} MB)`);
    }
    const first = readings.find(([when]) => when === `after ${FIRST} trades`)[1];
    const last = readings[readings.length - 1][1];
    console.log(`# summary: web process ${(last - first).toFixed(1)} MB over the reading after ${FIRST} trades `
      + `(bound ${BOUND_MB} MB: ${last - first <= BOUND_MB ? 'within' : 'past'})`);
  });
});
