// The page in the window comes from the files embedded in the binary, under kivo://localhost/,
// and any route of the interface answers with the index page, so a reload shows the page again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { waitFor } from './lib/proc.mjs';

// On a fresh HOME the shop profile is not completed, so the root gate shows the first-run form.
async function showsFirstRunForm(app) {
  return app.browser.execute(() => {
    const input = document.getElementById('firma');
    return !!input && input.tagName === 'INPUT' && document.body.innerText.includes('Hoş geldiniz');
  });
}

function fetchFromPage(app, path) {
  return app.browser.executeAsync((target, done) => {
    fetch(target).then(
      async (response) => done({
        status: response.status,
        policy: response.headers.get('content-security-policy'),
        body: await response.text(),
      }),
      (error) => done({ error: String(error) }),
    );
  }, path);
}

test('the page is the embedded index page, served unmodified under kivo://localhost/', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'page-embedded' }, async (app) => {
    await app.waitForPage();
    const page = await app.browser.execute(() => ({
      protocol: location.protocol,
      host: location.host,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      contentType: document.contentType,
      title: document.title,
      policyTags: document.querySelectorAll('meta[http-equiv="Content-Security-Policy" i]').length,
      moduleScript: document.querySelector('script[type="module"]')?.getAttribute('src') ?? null,
    }));
    const { moduleScript, ...facts } = page;
    assert.deepEqual(
      facts,
      {
        protocol: 'kivo:', host: 'localhost', lang: 'tr', charset: 'UTF-8', contentType: 'text/html',
        title: 'KIVO ZADUVA', policyTags: 0,
      },
    );
    // The root mounts with the splash; the form follows once the profile has been read.
    assert.ok(await waitFor(() => showsFirstRunForm(app), { timeout: 10_000, what: 'the first-run form' })
      .catch(() => false), 'a fresh HOME shows the first-run form');

    const index = await fetchFromPage(app, '/index.html');
    assert.equal(index.status, 200);
    assert.equal(index.policy, null, 'no content security policy header');
    assert.match(index.body, /<div id="root"><\/div>/);
    assert.doesNotMatch(index.body, /Content-Security-Policy/i);

    for (const path of ['/', '/ayarlar', '/ayarlar/', '/telefonlar', '/assets/olmayan-dosya.js']) {
      await t.test(`${path} answers with the index page`, async () => {
        const reply = await fetchFromPage(app, path);
        assert.equal(reply.status, 200);
        assert.equal(reply.body, index.body);
      });
    }

    // A fetch from a custom scheme shows no headers, so the type is read from the document that
    // the file becomes when the window opens it.
    await t.test('the module script comes with a script content type', async () => {
      assert.ok(moduleScript, 'the index page names its module script');
      const script = await fetchFromPage(app, moduleScript);
      assert.equal(script.status, 200);
      assert.notEqual(script.body, index.body);
      await app.browser.navigateTo(new URL(moduleScript, 'kivo://localhost/').href);
      assert.match(await app.browser.execute(() => document.contentType), /javascript/);
    });
  });
});

test('reloading the window on a route shows the page again', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'page-reload' }, async (app) => {
    await app.waitForPage();
    const routes = [
      {
        how: 'reload on #/ayarlar',
        go: async () => {
          await app.browser.execute(() => { location.hash = '#/ayarlar'; });
          await app.browser.refresh();
        },
        // The window's own start page keeps whatever path the shell loads it under.
        where: { hash: '#/ayarlar' },
      },
      {
        how: 'open /ayarlar directly',
        go: () => app.browser.navigateTo('kivo://localhost/ayarlar'),
        where: { pathname: '/ayarlar', hash: '' },
      },
      {
        how: 'open the root',
        go: () => app.browser.navigateTo('kivo://localhost/'),
        where: { pathname: '/', hash: '' },
      },
    ];
    for (const { how, go, where } of routes) {
      await t.test(how, async () => {
        await go();
        await app.waitForPage();
        const location = await app.browser.execute(() => ({
          origin: `${window.location.protocol}//${window.location.host}`,
          pathname: window.location.pathname,
          hash: window.location.hash,
        }));
        assert.equal(location.origin, 'kivo://localhost');
        if (where.pathname !== undefined) assert.equal(location.pathname, where.pathname);
        assert.equal(location.hash, where.hash);
        // The root mounts before the shop's settings are read; the form follows that reading.
        assert.ok(await waitFor(() => showsFirstRunForm(app), { timeout: 10_000, what: 'the first-run form to show again' }));
      });
    }
  });
});
