// The panel's start-up with a token kept from an earlier pairing, against the program's own server:
// the first load from a cold profile (the figures the closing note quotes), a token revoked
// meanwhile, the computer gone while the panel is open, an address whose hash the panel does not
// know, and answers that come late.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from '../../desktop/lib/app.mjs';
import { withPhone } from './phone-browser.mjs';
import { PANEL_DIR, PANEL_FILES, withShop } from './shop.mjs';
import {
  closeSheetByButton, delivered, fetches, holdAnswers, kpis, screenState, settled, tap, viewError, waitForScreen, watchFetch,
} from './page.mjs';

const FIRST_LOAD_RUNS = 3;
const PAGE_FILES = ['/', '/panel.css', '/panel.js', '/manifest.webmanifest', '/panel-icon.svg'];
// The modules the page names for the first screen, as index.html lists them.
const PRELOADED = [...fs.readFileSync(path.join(PANEL_DIR, 'index.html'), 'utf8').matchAll(/<link rel="modulepreload" href="([^"]+)">/g)]
  .map((m) => m[1]);
const UNREACHABLE = 'Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?';

// Puts a token into the origin's storage without loading the panel: the shop's public info, opened
// as a page, is on the same origin, runs no script of the panel's and leaves none of the panel's
// files in the cache. (An address the server does not serve will not do: its empty 404 gets the
// browser's own error page, of no origin.)
async function keepToken(browser, shop, token) {
  await browser.url(`${shop.origin}/api/v1/info`);
  await browser.execute((t) => localStorage.setItem('kivo.token', t), token);
}

// Opens the panel at `hash` already paired and holds back the answers of `slowPath` by `delayMs`
// while `body` runs: the computer answering slowly.
async function withSlowAnswer(browser, shop, { hash, path: slowPath, delayMs }, body) {
  await keepToken(browser, shop, await shop.pairedToken());
  await browser.url(`${shop.origin}/${hash}`);
  await waitForScreen(browser, (x) => x.app, 'the shell');
  await settled(browser);
  await watchFetch(browser);
  await holdAnswers(browser, slowPath, delayMs);
  await body();
}

const asked = async (browser, path) => (await fetches(browser)).some((f) => f.method === 'GET' && f.path === path);

// What the browser timed for the load: milliseconds from the start of the navigation to the end of
// each answer, the protocol of each, and the bytes it says came over the wire (0 where the engine
// does not tell).
function loadTiming(browser) {
  return browser.execute(() => {
    const [nav] = performance.getEntriesByType('navigation');
    const entries = [{ path: '/', start: 0, end: nav.responseEnd, protocol: nav.nextHopProtocol, transfer: nav.transferSize || 0 }];
    for (const e of performance.getEntriesByType('resource')) {
      entries.push({ path: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd, protocol: e.nextHopProtocol, transfer: e.transferSize || 0 });
    }
    return entries.map((e) => ({ ...e, start: Math.round(e.start), end: Math.round(e.end) }));
  });
}

export function startupSuite(engine) {
  test(`the panel's start-up in ${engine}`, { timeout: 240_000 }, (t) => withShop(`panel-${engine}-startup`, async (shop) => {
    await t.test('the first load from a cold profile, over HTTP/2', async () => {
      const token = await shop.pairedToken();
      // Three loads, each in a browser of its own: the machine is shared, so one figure alone says little.
      const runs = [];
      for (let run = 1; run <= FIRST_LOAD_RUNS; run += 1) {
        await withPhone(engine, `first-load-${run}`, async ({ browser }) => {
          await keepToken(browser, shop, token);
          // A new connection for the load itself: the handshake is part of the figure.
          await shop.whileServerStopped(() => {});
          await browser.url(`${shop.origin}/`);
          await waitForScreen(browser, (s) => s.app && s.hash === '#/pano', 'the dashboard');
          await settled(browser);
          assert.equal((await kpis(browser)).Stokta, `${(await shop.figures()).stock} telefon`);
          const timing = await loadTiming(browser);
          const at = Object.fromEntries(timing.map((e) => [e.path, e]));
          for (const p of ['/', '/panel.css', '/panel.js', '/api/v1/ping', '/api/v1/dashboard']) {
            assert.ok(at[p], `${p} was loaded: ${JSON.stringify(timing)}`);
          }
          // Module loads are timed too, or the bytes below would leave out what the first load fetched.
          for (const p of PRELOADED) assert.ok(at[p], `${p} was loaded: ${JSON.stringify(timing)}`);
          assert.ok(at['/api/v1/ping'].end <= at['/api/v1/dashboard'].start, 'the dashboard is asked for once /ping answered');
          assert.deepEqual([...new Set(timing.map((e) => e.protocol))], ['h2']);
          runs.push({
            dashboardAnsweredMs: at['/api/v1/dashboard'].end,
            browserTransferBytes: timing.reduce((sum, e) => sum + e.transfer, 0) || null,
            loadAverage: os.loadavg().map((x) => Math.round(x * 100) / 100),
            answers: timing,
          });
        });
      }

      // The bytes the server sends for these answers, counted on a connection of our own: the page's
      // five files whether or not the browser asked for the manifest and the icon yet, the modules
      // the browser fetched for the first screen, then the two API answers with the same token. The
      // views fetched when first opened are asked for too, to compare each file, but not counted.
      const served = {};
      for (const p of [...Object.keys(PANEL_FILES), '/api/v1/ping', '/api/v1/dashboard']) {
        const reply = await shop.request('GET', p, { token: p.startsWith('/api/') ? token : undefined });
        assert.equal(reply.status, 200, p);
        served[p] = { body: reply.bodyBytes, headers: reply.headerBytes };
      }
      for (const [p, [file]] of Object.entries(PANEL_FILES)) {
        assert.equal(served[p].body, fs.statSync(path.join(PANEL_DIR, file)).size, `${p} is the file of panel/ as it is`);
      }
      const sum = (keys, pick) => keys.reduce((total, k) => total + pick(served[k]), 0);
      const fetched = new Set(runs.flatMap((r) => r.answers.map((e) => e.path)));
      const counted = Object.keys(served).filter((p) => PAGE_FILES.includes(p) || p.startsWith('/api/') || fetched.has(p));
      const times = runs.map((r) => r.dashboardAnsweredMs).sort((a, b) => a - b);
      const figures = {
        engine,
        dashboardAnsweredMs: times,
        medianDashboardAnsweredMs: times[Math.floor(times.length / 2)],
        servedBodyBytes: sum(counted, (x) => x.body),
        servedHeaderBytes: sum(counted, (x) => x.headers),
        servedTotalBytes: sum(counted, (x) => x.body + x.headers),
        counted,
        panelFileBytes: sum(Object.keys(PANEL_FILES), (x) => x.body),
        served,
        processors: os.cpus().length,
        runs,
      };
      fs.writeFileSync(path.join(artifactsDir(), `panel-${engine}-first-load.json`), `${JSON.stringify(figures, null, 2)}\n`);
      t.diagnostic(`first load ${engine}: dashboard answered at ${times.join(', ')} ms; ${figures.servedTotalBytes} bytes served, `
        + `browser counted ${runs.map((r) => r.browserTransferBytes ?? 'nothing').join(', ')}`);
      assert.ok(figures.servedTotalBytes < 60 * 1024, `${figures.servedTotalBytes} bytes`);
    });

    await t.test('a token revoked meanwhile: the pairing screen with the message, the token gone', async () => {
      await withPhone(engine, 'revoked', async ({ browser }) => {
        const token = await shop.pairedToken('Eski telefon');
        await shop.revokeAll();
        await keepToken(browser, shop, token);
        await browser.url(`${shop.origin}/#/kasa`);
        const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
        assert.deepEqual([s.pairMessage, s.token, s.app], ['Oturum geçersiz. Yeniden eşleştirin.', null, false]);
      });
    });

    await t.test('the computer gone while the panel is open: the message, the token kept, the tab bar and refresh retry', async () => {
      await withPhone(engine, 'unreachable', async ({ browser }) => {
        const token = await shop.pairedToken();
        await keepToken(browser, shop, token);
        await browser.url(`${shop.origin}/#/pano`);
        await waitForScreen(browser, (x) => x.app && x.title === 'Pano', 'the dashboard');
        await settled(browser);
        await shop.whileServerStopped(async () => {
          await tap(browser, 'Telefonlar');
          await settled(browser);
          assert.equal(await viewError(browser), UNREACHABLE);
          assert.equal((await screenState(browser)).token, token);
          await tap(browser, 'Pano');
          await settled(browser);
          assert.equal(await viewError(browser), UNREACHABLE);
        });
        await browser.$('#refreshBtn').click();
        await settled(browser);
        assert.equal((await kpis(browser)).Stokta, `${(await shop.figures()).stock} telefon`);
        assert.equal((await screenState(browser)).title, 'Pano');
        // A chip click while the computer is gone ends in the error box, not in placeholders.
        await tap(browser, 'Telefonlar');
        await settled(browser);
        await shop.whileServerStopped(async () => {
          await tap(browser, 'Tümü');
          await settled(browser);
          assert.equal(await viewError(browser), UNREACHABLE);
        });
      });
    });

    await t.test('started while the computer is away: "Bağlantı yok", the token kept, refresh retries once it is back', async () => {
      await withPhone(engine, 'away-at-start', async ({ browser }) => {
        const token = await shop.pairedToken();
        await keepToken(browser, shop, token);
        await shop.whileOnlyThePageLoads(async () => {
          await browser.url(`${shop.origin}/#/kasa`);
          const s = await waitForScreen(browser, (x) => x.app && x.title === 'Bağlantı yok', 'the shell without a connection');
          assert.deepEqual([s.pair, s.token, s.hash], [false, token, '#/kasa']);
          assert.equal(await viewError(browser), UNREACHABLE);
          assert.equal(await browser.execute(() => document.querySelector('.tabbar').getClientRects().length > 0), true, 'the tab bar is shown');
        });
        await browser.$('#refreshBtn').click();
        await waitForScreen(browser, (x) => x.title === 'Kasa', 'the till');
        await settled(browser);
        assert.equal(await viewError(browser), '');
        assert.equal((await screenState(browser)).token, token);
        assert.equal(await browser.execute(() => document.querySelector('#view .section-title')?.textContent), 'Son hareketler');
      });
    });

    await t.test('an unknown hash shows the dashboard and becomes #/pano', async () => {
      await withPhone(engine, 'unknown-hash', async ({ browser }) => {
        await keepToken(browser, shop, await shop.pairedToken());
        await browser.url(`${shop.origin}/#/x`);
        const s = await waitForScreen(browser, (x) => x.app && x.hash === '#/pano', 'the dashboard');
        assert.equal(s.title, 'Pano');
      });
    });

    await t.test('moving on while a slow view loads: the later view stays', async () => {
      await withPhone(engine, 'slow-view', async ({ browser }) => {
        await withSlowAnswer(browser, shop, { hash: '#/pano', path: '/till/entries', delayMs: 1500 }, async () => {
          await tap(browser, 'Kasa');
          await tap(browser, 'Pano');
          await settled(browser);
          assert.ok(await asked(browser, '/till/entries'), 'the till was asked for');
          // The till's answer has come and was handled: had it been let, it would be drawn now.
          await delivered(browser, '/till/entries');
          const s = await screenState(browser);
          assert.deepEqual([s.hash, s.title], ['#/pano', 'Pano']);
          assert.equal((await kpis(browser)).Stokta, `${(await shop.figures()).stock} telefon`);
          assert.equal(await browser.execute(() => document.querySelectorAll('#view .pane').length), 1);
          assert.equal(await browser.execute(() => document.getElementById('view').textContent.includes('Son hareketler')), false);
        });
      });
    });

    await t.test('a phone\'s details arriving after its sheet was closed do not open it again', async () => {
      await withPhone(engine, 'late-details', async ({ browser }) => {
        await withSlowAnswer(browser, shop, { hash: '#/telefonlar', path: `/phones/${shop.ids.iphone13}`, delayMs: 1500 }, async () => {
          await tap(browser, 'Apple iPhone 13');
          await waitForScreen(browser, (x) => x.sheet, 'the loading sheet');
          await closeSheetByButton(browser);
          await waitForScreen(browser, (x) => !x.sheet, 'the sheet to close');
          assert.ok(await asked(browser, `/phones/${shop.ids.iphone13}`), 'the details were asked for');
          await delivered(browser, `/phones/${shop.ids.iphone13}`);
          assert.equal((await screenState(browser)).sheet, false);
        });
      });
    });
  }));
}
