// A page whose chunk cannot be loaded, in the real window: a chunk the embedded files do not have
// (answered, as every unknown name is, with the page itself) and a chunk that throws as it is
// evaluated. The driven window takes a stand-in module for a page's chunk from
// `window.kivoPageChunks`; a user's window never does.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { openPageFromSidebar } from './lib/screen.mjs';

// What the window shows: whether the frame stands, and the page area's heading or failure.
function windowState(app) {
  return app.browser.execute(() => {
    const area = document.querySelector('[data-testid="page-area"]');
    const alert = area?.querySelector('[role="alert"]');
    return {
      links: document.querySelectorAll('aside nav a').length,
      topBar: !!document.querySelector('button[aria-label="Tema değiştir"]'),
      statusBar: !!document.querySelector('footer'),
      failure: alert ? alert.firstElementChild.textContent : null,
      retry: !!alert?.querySelector('button'),
      heading: area?.querySelector('h1')?.textContent.trim() ?? null,
    };
  });
}

function waitForState(app, want, what) {
  return waitFor(async () => {
    const state = await windowState(app);
    return want(state) && state;
  }, { timeout: 10_000, interval: 100, what });
}

function standIn(app, chunks) {
  return app.browser.execute((given) => {
    const urls = {};
    for (const [path, chunk] of Object.entries(given)) {
      urls[path] = chunk.missing
        ? chunk.missing
        : URL.createObjectURL(new Blob([chunk.source], { type: 'text/javascript' }));
    }
    window.kivoPageChunks = urls;
  }, chunks);
}

test('a page whose chunk does not load leaves the frame standing and loads on a later try', { timeout: 120_000 }, async (t) => {
  await withApp({ name: 'page-failure', home: homeWithShop('bolum') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await standIn(app, {
      '/garanti': { missing: '/assets/WarrantyPage-yok.js' },
      '/bekleyen-odemeler': { source: 'throw new Error("WarrantyList is not defined");' },
    });

    await t.test('a missing chunk fails inside the page area, and another page still opens', async () => {
      await openPageFromSidebar(app, 'Garanti', '/garanti');
      const failed = await waitForState(app, (s) => s.failure !== null, 'the page area to say the page did not load');
      assert.match(failed.failure, /^Sayfa yüklenemedi: \S/);
      assert.deepEqual({ ...failed, failure: null }, {
        links: 10, topBar: true, statusBar: true, failure: null, retry: true, heading: null,
      });
      await openPageFromSidebar(app, 'Kasa', '/kasa');
      await waitForState(app, (s) => s.heading === 'Kasa' && s.failure === null, 'the till page');
    });

    await t.test('a chunk that throws fails with its message; the button tries again', async () => {
      await openPageFromSidebar(app, 'Bekleyen Ödemeler', '/bekleyen-odemeler');
      const failed = await waitForState(app, (s) => s.failure !== null, 'the page area to say the page did not load');
      assert.equal(failed.failure, 'Sayfa yüklenemedi: WarrantyList is not defined');
      assert.equal(failed.links, 10);
      await app.browser.execute(() => delete window.kivoPageChunks);
      await app.browser.$('[data-testid="page-area"] [role="alert"] button').click();
      await waitForState(app, (s) => s.heading === 'Bekleyen Ödemeler' && s.failure === null, 'the pending payments page');
    });

    await t.test('a later open of the page that failed asks for its chunk again', async () => {
      await openPageFromSidebar(app, 'Garanti', '/garanti');
      await waitForState(app, (s) => s.heading === 'Garanti Takibi' && s.failure === null, 'the warranty page');
    });
  });
});
