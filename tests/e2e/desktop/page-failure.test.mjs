// A page whose chunk cannot be loaded, in the real window: a chunk the embedded files do not have
// (answered, as every unknown name is, with the page itself) and a chunk that throws as it is
// evaluated. The driven window takes a stand-in module for a page's chunk (or, by its name, for a
// part a page loads on demand) from `window.kivoPageChunks`; a user's window never does. A retry asks for a chunk at an address of
// its own (the address with a query), so the throwing stand-in is a data address whose source
// ends in a line comment, which the query then extends.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, reloadCold, waitForFrame } from './lib/frame.mjs';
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
      urls[path] = chunk.missing ?? `data:text/javascript,${encodeURIComponent(`${chunk.source}\n//`)}`;
    }
    window.kivoPageChunks = urls;
  }, chunks);
}

const retry = (app) => app.browser.$('[data-testid="page-area"] [role="alert"] button').click();

// The failure on screen is marked before each try, so that the one awaited is the try's own: a try
// that never settles leaves the page area empty.
const marked = (app) => app.browser.execute(() => {
  document.querySelector('[data-testid="page-area"] [role="alert"]').setAttribute('data-seen', '');
});

const nextFailure = (app, what) => waitFor(() => app.browser.execute(() => {
  const shown = document.querySelector('[data-testid="page-area"] [role="alert"]');
  return shown && !shown.hasAttribute('data-seen') ? shown.firstElementChild.textContent : null;
}), { timeout: 10_000, interval: 100, what });

test('a page whose chunk does not load leaves the frame standing and loads on a later try', { timeout: 120_000 }, async (t) => {
  await withApp({ name: 'page-failure', home: homeWithShop('bolum') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await standIn(app, {
      '/garanti': { missing: '/assets/WarrantyPage-yok.js' },
      '/telefonlar': { missing: '/assets/PhonesPage-yok.js' },
      '/bekleyen-odemeler': { source: 'throw new Error("WarrantyList is not defined");' },
    });

    await t.test('a missing chunk fails inside the page area, and another page still opens', async () => {
      await openPageFromSidebar(app, 'Garanti', '/garanti');
      const failed = await waitForState(app, (s) => s.failure !== null, 'the page area to say the page did not load');
      assert.match(failed.failure, /^Sayfa yüklenemedi: \S/);
      assert.deepEqual({ ...failed, failure: null }, {
        links: 10, topBar: true, statusBar: true, failure: null, retry: true, heading: null,
      });
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      await waitForState(app, (s) => s.failure !== null, 'the phones page to say it did not load');
      await openPageFromSidebar(app, 'Kasa', '/kasa');
      await waitForState(app, (s) => s.heading === 'Kasa' && s.failure === null, 'the till page');
    });

    await t.test('a chunk that throws fails with its message each time the button tries again, and opens once it loads', async () => {
      await openPageFromSidebar(app, 'Bekleyen Ödemeler', '/bekleyen-odemeler');
      const failed = await waitForState(app, (s) => s.failure !== null, 'the page area to say the page did not load');
      assert.equal(failed.failure, 'Sayfa yüklenemedi: WarrantyList is not defined');
      assert.equal(failed.links, 10);
      for (let again = 1; again <= 2; again += 1) {
        await marked(app);
        await retry(app);
        assert.equal(await nextFailure(app, `try ${again} to fail again`), 'Sayfa yüklenemedi: WarrantyList is not defined');
      }
      await app.browser.execute(() => delete window.kivoPageChunks);
      await retry(app);
      await waitForState(app, (s) => s.heading === 'Bekleyen Ödemeler' && s.failure === null, 'the pending payments page');
    });

    await t.test('a later open of a page that failed asks for its chunk again', async () => {
      await openPageFromSidebar(app, 'Garanti', '/garanti');
      await waitForState(app, (s) => s.heading === 'Garanti Takibi' && s.failure === null, 'the warranty page');
      // This page's chunk is shared with the code of other pages, and exports the page inside an
      // object of its own.
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      await waitForState(app, (s) => s.heading === 'Telefonlar' && s.failure === null, 'the phones page');
    });

    await t.test('the charts of the dashboard, loaded on demand, are asked for at an address of their own on a retry', async () => {
      // The charts came with the first drawing of the dashboard: a document started on a route
      // without a page has not asked for them yet.
      await reloadCold(app);
      await standIn(app, { ProfitCharts: { source: 'throw new Error("BarChart is not defined");' } });
      await openPageFromSidebar(app, 'Dashboard', '/');
      assert.equal(await nextFailure(app, 'the dashboard to say its charts did not load'), 'Sayfa yüklenemedi: BarChart is not defined');
      await marked(app);
      await retry(app);
      assert.equal(await nextFailure(app, 'the retry to fail again'), 'Sayfa yüklenemedi: BarChart is not defined');
      await app.browser.execute(() => delete window.kivoPageChunks);
      await retry(app);
      await waitFor(() => app.browser.execute(() => {
        const area = document.querySelector('[data-testid="page-area"]');
        return !area.querySelector('[role="alert"], [data-testid="charts-loading"]')
          && area.textContent.includes('Bu Ay Günlük Kâr');
      }), { timeout: 10_000, interval: 100, what: 'the dashboard with its charts' });
    });
  });
});
