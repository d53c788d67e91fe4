// The panel's start-up with a token kept from an earlier pairing: the first load from a cold profile
// (the figures the closing note quotes), a token revoked meanwhile, the computer unreachable, and an
// address whose hash the panel does not know.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from '../../desktop/lib/app.mjs';
import { withPhone } from './phone-browser.mjs';
import { startShopServer } from './shop-server.mjs';
import { kpis, screenState, settled, tap, viewError, waitForScreen } from './page.mjs';

const PANEL_FILES = ['/', '/panel.css', '/panel.js', '/manifest.webmanifest', '/panel-icon.svg'];
const UNREACHABLE = 'Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?';

// Puts a token into the origin's storage without loading the panel: a page the server does not
// serve is on the same origin and runs no script of the panel's.
async function keepToken(browser, server, token) {
  await browser.url(`${server.origin}/yok`);
  await browser.execute((t) => localStorage.setItem('kivo.token', t), token);
}

// Opens the panel at `hash` already paired, with the answers of `path` held back by `delayMs` while
// `body` runs: the computer answering slowly.
async function withSlowAnswer(browser, server, { hash, path: slowPath, delayMs }, body) {
  await keepToken(browser, server, server.pairedToken());
  await browser.url(`${server.origin}/${hash}`);
  await waitForScreen(browser, (x) => x.app, 'the shell');
  await settled(browser);
  server.delays[slowPath] = delayMs;
  try {
    await body();
  } finally {
    delete server.delays[slowPath];
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function startupSuite(engine) {
  test(`the panel's start-up in ${engine}`, async (t) => {
    const server = await startShopServer();
    try {
      await t.test('the first load from a cold profile, over HTTP/2', async () => {
        await withPhone(engine, 'first-load', async ({ browser }) => {
          await keepToken(browser, server, server.pairedToken());
          const from = server.sent.length;
          await browser.url(`${server.origin}/`);
          await waitForScreen(browser, (s) => s.app && s.hash === '#/pano', 'the dashboard');
          await settled(browser);
          assert.equal((await kpis(browser))['Stokta'], '2 telefon');
          // Milliseconds from the start of the navigation to the end of each answer.
          const timing = await browser.execute(() => {
            const nav = performance.getEntriesByType('navigation')[0];
            const ends = { '/': Math.round(nav.responseEnd) };
            for (const e of performance.getEntriesByType('resource')) ends[new URL(e.name).pathname] = Math.round(e.responseEnd);
            return { protocol: nav.nextHopProtocol, ends };
          });
          // The five files are what the server sends for a first visit; a browser fetches the
          // manifest and the icon when it wants them, so they are counted whether fetched or not.
          const sent = server.sent.slice(from);
          const fileBytes = PANEL_FILES.reduce((sum, p) => sum + fs.statSync(path.join(import.meta.dirname, '..', '..', '..', '..', 'panel',
            p === '/' ? 'index.html' : p.slice(1))).size, 0);
          const apiBytes = sent.filter((r) => r.path.startsWith('/api/v1/')).reduce((sum, r) => sum + r.bytes, 0);
          const order = sent.map((r) => r.path);
          assert.deepEqual(order.filter((p) => ['/', '/panel.css', '/panel.js'].includes(p)), ['/', '/panel.css', '/panel.js']);
          assert.deepEqual(order.filter((p) => p.startsWith('/api/')), ['/api/v1/ping', '/api/v1/dashboard']);
          assert.ok(sent.every((r) => r.protocol === '2.0'), `every request over HTTP/2: ${JSON.stringify(sent)}`);
          assert.equal(timing.protocol, 'h2');
          assert.equal(typeof timing.ends['/api/v1/dashboard'], 'number');
          const figures = {
            engine, dashboardAnsweredMs: timing.ends['/api/v1/dashboard'], answeredMs: timing.ends,
            panelFileBytes: fileBytes, apiBytes, totalBytes: fileBytes + apiBytes, requests: order,
          };
          fs.writeFileSync(path.join(artifactsDir(), `panel-${engine}-first-load.json`), `${JSON.stringify(figures, null, 2)}\n`);
          t.diagnostic(`first load: ${JSON.stringify(figures)}`);
          assert.ok(figures.totalBytes < 60 * 1024, `${figures.totalBytes} bytes`);
        });
      });

      await t.test('a token revoked meanwhile: the pairing screen with the message, the token gone', async () => {
        await withPhone(engine, 'revoked', async ({ browser }) => {
          await keepToken(browser, server, 'x'.repeat(43));
          await browser.url(`${server.origin}/#/kasa`);
          const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
          assert.deepEqual([s.pairMessage, s.token, s.app], ['Oturum geçersiz. Yeniden eşleştirin.', null, false]);
        });
      });

      await t.test('the computer unreachable: "Bağlantı yok", the token kept, the tab bar and refresh retry', async () => {
        await withPhone(engine, 'unreachable', async ({ browser }) => {
          const token = server.pairedToken();
          await keepToken(browser, server, token);
          server.apiReachable = false;
          try {
            await browser.url(`${server.origin}/#/x`);
            const s = await waitForScreen(browser, (x) => x.app && x.title === 'Bağlantı yok', 'the no-connection view');
            assert.equal(s.token, token);
            assert.equal(await viewError(browser), UNREACHABLE);
            await tap(browser, 'Pano');
            await settled(browser);
            assert.equal(await viewError(browser), UNREACHABLE);
          } finally {
            server.apiReachable = true;
          }
          await browser.$('#refreshBtn').click();
          await settled(browser);
          assert.equal((await kpis(browser))['Stokta'], '2 telefon');
          assert.equal((await screenState(browser)).title, 'Pano');
          // A chip click while the computer is gone ends in the error box, not in placeholders.
          await tap(browser, 'Telefonlar');
          await settled(browser);
          server.apiReachable = false;
          try {
            await tap(browser, 'Tümü');
            await settled(browser);
            assert.equal(await viewError(browser), UNREACHABLE);
          } finally {
            server.apiReachable = true;
          }
        });
      });

      await t.test('an unknown hash shows the dashboard and becomes #/pano', async () => {
        await withPhone(engine, 'unknown-hash', async ({ browser }) => {
          await keepToken(browser, server, server.pairedToken());
          await browser.url(`${server.origin}/#/x`);
          const s = await waitForScreen(browser, (x) => x.app && x.hash === '#/pano', 'the dashboard');
          assert.equal(s.title, 'Pano');
        });
      });

      await t.test('moving on while a slow view loads: the later view stays', async () => {
        await withPhone(engine, 'slow-view', async ({ browser }) => {
          await withSlowAnswer(browser, server, { hash: '#/pano', path: '/till/entries', delayMs: 1500 }, async () => {
            await tap(browser, 'Kasa');
            await tap(browser, 'Pano');
            await settled(browser);
            // Long enough for the till's answer to have come and been drawn, had it been let.
            await sleep(2500);
            const s = await screenState(browser);
            assert.deepEqual([s.hash, s.title], ['#/pano', 'Pano']);
            assert.equal((await kpis(browser))['Stokta'], '2 telefon');
            assert.equal(await browser.execute(() => document.querySelectorAll('#view .pane').length), 1);
            assert.equal(await browser.execute(() => document.getElementById('view').textContent.includes('Son hareketler')), false);
          });
        });
      });

      await t.test('a phone\'s details arriving after its sheet was closed do not open it again', async () => {
        await withPhone(engine, 'late-details', async ({ browser }) => {
          await withSlowAnswer(browser, server, { hash: '#/telefonlar', path: '/phones/1', delayMs: 1500 }, async () => {
            await tap(browser, 'Apple iPhone 13');
            await waitForScreen(browser, (x) => x.sheet, 'the loading sheet');
            await browser.$('#sheet .sheet-head [data-close]').click();
            await waitForScreen(browser, (x) => !x.sheet, 'the sheet to close');
            await sleep(2500);
            assert.equal((await screenState(browser)).sheet, false);
          });
        });
      });
    } finally {
      await server.stop();
    }
  });
}
