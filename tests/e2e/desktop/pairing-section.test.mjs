// Pairing a phone from the settings page in the real window: the server switched on in the
// "Mobil Erişim" section, the PIN read from its dialog and sent over HTTPS the way a phone sends
// it, the device listed and revoked, the certificate renewed while a paired token keeps working,
// and the server switched off again.
import assert from 'node:assert/strict';
import https from 'node:https';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { axeViolations } from './lib/axe.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { freeLoopbackPort, waitFor } from './lib/proc.mjs';
import { dropToasts, openPageFromSidebar, waitForDialog, waitForToastOf } from './lib/screen.mjs';

const SECTION = 'section[aria-label="Mobil Erişim"]';

// One HTTPS request to the server on loopback. The certificate is self-signed, so trust rests on
// its fingerprint, as with the companion application: the answer carries the one seen.
function request(port, { method = 'GET', path, token, body, contentType = 'application/json' }) {
  return new Promise((resolve, reject) => {
    const headers = {};
    if (token) headers.authorization = `Bearer ${token}`;
    if (body !== undefined) headers['content-type'] = contentType;
    const req = https.request({
      host: '127.0.0.1', port, method, path, headers, rejectUnauthorized: false, agent: false,
    }, (res) => {
      const fingerprint = res.socket.getPeerCertificate()?.fingerprint256 ?? null;
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(text); } catch { /* plain-text answers stay text */ }
        resolve({ status: res.statusCode, text, json, fingerprint });
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const pair = (port, pin, deviceName, platform = 'ios') =>
  request(port, { method: 'POST', path: '/api/v1/pair', body: { pin, deviceName, platform } });

// What the section shows: badge, port field, addresses, fingerprint, device rows.
function sectionState(app) {
  return app.browser.execute((selector) => {
    const card = document.querySelector(selector);
    if (!card) return null;
    const port = card.querySelector('#kivo-port');
    return {
      badge: card.querySelector('[data-testid="server-badge"]')?.textContent ?? null,
      port: port?.value ?? null,
      portDisabled: port?.disabled ?? null,
      urls: [...card.querySelectorAll('ul[aria-label="Bağlantı adresleri"] li span')].map((s) => s.textContent),
      fingerprint: card.querySelector('[data-testid="server-fingerprint"]')?.textContent ?? null,
      heading: [...card.querySelectorAll('h3')].map((h) => h.textContent).find((t) => t.startsWith('Eşleşmiş')) ?? null,
      devices: [...card.querySelectorAll('ul[aria-label="Eşleşmiş cihazlar"] li')]
        .map((li) => li.querySelector('.font-semibold')?.textContent ?? ''),
    };
  }, SECTION);
}

// The open pairing dialog as the user reads it.
function pairingDialog(app) {
  return app.browser.execute(() => {
    const dialog = document.querySelector('[role="dialog"]');
    const svg = dialog?.querySelector('[data-testid="pairing-qr"] svg');
    return dialog && {
      pin: dialog.querySelector('[data-testid="pairing-pin"]')?.textContent ?? null,
      countdown: dialog.querySelector('[data-testid="pairing-countdown"]')?.textContent ?? null,
      qrWidth: svg ? Number(svg.getAttribute('width')) : null,
      qrBox: svg ? getComputedStyle(svg.parentElement).backgroundColor : null,
    };
  });
}

async function openPairingDialog(app) {
  await app.browser.$(SECTION).$('button=Yeni cihaz ekle').click();
  await waitForDialog(app, 'Telefonu eşleştir');
  const shown = await waitFor(async () => {
    const d = await pairingDialog(app);
    return d?.pin && d;
  }, { timeout: 5000, what: 'the PIN in the dialog' });
  assert.match(shown.pin, /^\d{6}$/);
  assert.match(shown.countdown, /^(5:00|4:5\d) içinde geçersiz olacak$/);
  assert.ok(shown.qrWidth >= 240, `QR picture ${shown.qrWidth} px wide`);
  assert.equal(shown.qrBox, 'rgb(255, 255, 255)', 'the QR code sits on white in both themes');
  return shown.pin;
}

async function closeDialog(app) {
  await app.browser.keys('Escape');
  await waitForDialog(app, 'Telefonu eşleştir', { open: false });
}

async function setTheme(app, dark) {
  await app.browser.execute((wantDark) => {
    const button = [...document.querySelectorAll('main section button')]
      .find((b) => b.innerText.trim() === (wantDark ? 'Koyu tema' : 'Açık tema'));
    button?.click();
  }, dark);
  await waitFor(() => app.browser.execute((wantDark) => document.documentElement.classList.contains('dark') === wantDark, dark),
    { timeout: 3000, what: 'the theme to change' });
}

test('a phone pairs from the settings section, is revoked, survives a renewal and the server switches off',
  { timeout: 180_000 }, async (t) => {
    const home = homeWithShop('eslestirme');
    let port;
    await withApp({ name: 'pairing-section', home }, async (app) => {
      await app.waitForPage();
      await waitForFrame(app);
      await openPageFromSidebar(app, 'Ayarlar', '/ayarlar');
      await app.browser.$(SECTION).scrollIntoView();
      let tokenA;
      let tokenB;
      let fingerprint;

      await t.test('the server switches on at the typed port', async () => {
        await waitFor(async () => (await sectionState(app))?.port === '8443', { timeout: 5000, what: 'the stored port' });
        // Taken just before it is typed: a port released while the window and its driver still
        // open connections is soon handed out again as some connection's own local port.
        port = await freeLoopbackPort();
        const field = await app.browser.$(`${SECTION} #kivo-port`);
        await field.click();
        await app.browser.execute(() => { const f = document.querySelector('#kivo-port'); f.select(); });
        await field.addValue(String(port));
        await app.browser.$(SECTION).$('button=Aç').click();
        await waitForToastOf(app, 'success', 'Mobil erişim açıldı.');
        const state = await waitFor(async () => {
          const s = await sectionState(app);
          return s.badge === 'Açık' && s;
        }, { timeout: 5000, what: 'the badge to say Açık' });
        assert.equal(state.port, String(port));
        assert.equal(state.portDisabled, true);
        assert.match(state.fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
        fingerprint = state.fingerprint;
        assert.ok(state.urls.every((u) => u.startsWith('https://') && u.endsWith(`:${port}`)), state.urls.join());
        assert.equal(state.heading, 'Eşleşmiş cihazlar (0)');
      });

      await t.test('the PIN of the dialog pairs a phone over HTTPS; a closed dialog withdraws its PIN', async () => {
        const withdrawn = await openPairingDialog(app);
        await app.screenshot('pairing-dialog-light');
        await closeDialog(app);
        const late = await pair(port, withdrawn, 'Geç kalan');
        assert.equal(late.status, 403);
        assert.equal(late.json?.error, "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin.");

        const pin = await openPairingDialog(app);
        const reply = await pair(port, pin, 'Ayşe iPhone');
        assert.equal(reply.status, 200, reply.text);
        assert.deepEqual(Object.keys(reply.json), ['shopName', 'token', 'version']);
        assert.equal(reply.json.shopName, 'Karadeniz Telefon');
        assert.match(reply.json.token, /^[A-Za-z0-9_-]{43}$/);
        assert.equal(reply.fingerprint, fingerprint, 'the served certificate is the one the section shows');
        tokenA = reply.json.token;
        // The dialog stays open after a pairing; the user closes it and the list is read again.
        assert.ok(await pairingDialog(app));
        const again = await pair(port, pin, 'İkinci deneme');
        assert.equal(again.status, 403);
        await closeDialog(app);
        const state = await waitFor(async () => {
          const s = await sectionState(app);
          return s.devices.length === 1 && s;
        }, { timeout: 5000, what: 'the paired device in the list' });
        assert.deepEqual(state.devices, ['Ayşe iPhone']);
        assert.equal((await request(port, { path: '/api/v1/ping', token: tokenA })).status, 200);
      });

      await t.test('a second phone pairs in the dark theme', async () => {
        await setTheme(app, true);
        const pin = await openPairingDialog(app);
        await app.screenshot('pairing-dialog-dark');
        const reply = await pair(port, ` ${pin} `, 'Tezgah tableti', 'web');
        assert.equal(reply.status, 200, reply.text);
        tokenB = reply.json.token;
        await closeDialog(app);
        await setTheme(app, false);
        const state = await waitFor(async () => {
          const s = await sectionState(app);
          return s.devices.length === 2 && s;
        }, { timeout: 5000, what: 'both devices in the list' });
        assert.deepEqual(state.devices, ['Tezgah tableti', 'Ayşe iPhone']);
        assert.equal(state.heading, 'Eşleşmiş cihazlar (2)');
        // Each "Erişimi kes" is named by its own text first.
        assert.deepEqual(await axeViolations(app, ['label-content-name-mismatch'], SECTION), {});
      });

      await t.test('revoking a device cuts off its token at the next request', async () => {
        await dropToasts(app);
        await app.browser.$(`${SECTION} button[aria-label="Erişimi kes: Ayşe iPhone"]`).click();
        await waitForToastOf(app, 'success', 'Ayşe iPhone erişimi kesildi.');
        await waitFor(async () => (await sectionState(app)).devices.join() === 'Tezgah tableti',
          { timeout: 5000, what: 'the revoked device to leave the list' });
        const refused = await request(port, { path: '/api/v1/ping', token: tokenA });
        assert.equal(refused.status, 401);
        assert.equal(refused.json?.error, 'Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin.');
        assert.equal((await request(port, { path: '/api/v1/ping', token: tokenB })).status, 200);
      });

      await t.test('renewing the certificate changes the fingerprint; a paired token still works', async () => {
        await dropToasts(app);
        await app.browser.$(SECTION).$('button=Sertifikayı yenile').click();
        const warning = await waitForDialog(app, 'Sertifikayı yenile');
        assert.match(warning.text, /Eşleşmiş 1 cihazın tamamı bağlantısını kaybeder\./);
        await app.browser.$('[role="dialog"]').$('button=Yine de yenile').click();
        await waitForToastOf(app, 'success', 'Yeni sertifika üretildi. Tüm cihazları yeniden eşleştirin.');
        const state = await waitFor(async () => {
          const s = await sectionState(app);
          return s.fingerprint && s.fingerprint !== fingerprint && s;
        }, { timeout: 10_000, what: 'a new fingerprint' });
        assert.match(state.fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
        const reply = await waitFor(async () => {
          const r = await request(port, { path: '/api/v1/ping', token: tokenB }).catch(() => null);
          return r?.fingerprint === state.fingerprint && r;
        }, { timeout: 10_000, what: 'the server to serve the new certificate' });
        assert.equal(reply.status, 200);
      });

      await t.test('the server switches off; the device list stays', async () => {
        await dropToasts(app);
        await app.browser.$(SECTION).$('button=Kapat').click();
        await waitForToastOf(app, 'info', 'Mobil erişim kapatıldı.');
        const state = await waitFor(async () => {
          const s = await sectionState(app);
          return s.badge === 'Kapalı' && s;
        }, { timeout: 5000, what: 'the badge to say Kapalı' });
        assert.equal(state.fingerprint, null);
        assert.deepEqual(state.devices, ['Tezgah tableti']);
        await waitFor(async () => {
          const outcome = await request(port, { path: '/api/v1/info' }).then(() => 'answered', (e) => e.code);
          return outcome === 'ECONNREFUSED';
        }, { timeout: 10_000, what: 'the port to close' });
      });
    });
  });
