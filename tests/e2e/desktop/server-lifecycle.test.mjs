// The mobile access server driven through the window's own bridge: started, asked over HTTPS from
// here (loopback only), reported, stopped, and started by itself at the next launch only when the
// preferences hold the integer 1.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, withApp } from './lib/app.mjs';
import { freeLoopbackPort, waitFor } from './lib/proc.mjs';
import { VERSION, preferencesFile } from './lib/shop-files.mjs';

// One GET over TLS to 127.0.0.1; resolves {status, body, fingerprint} or rejects when nothing answers.
function getInfo(port) {
  return new Promise((resolve, reject) => {
    const request = https.get(
      { host: '127.0.0.1', port, path: '/api/v1/info', rejectUnauthorized: false, agent: false, timeout: 5000 },
      (response) => {
        const fingerprint = response.socket.getPeerCertificate().fingerprint256;
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (body += chunk));
        response.on('end', () => resolve({ status: response.statusCode, body, fingerprint }));
      },
    );
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.on('error', reject);
  });
}

// The status's keys in the order the page received them (the driver's transport does not keep the
// order of an object it carries back, so the page lists them itself).
async function statusKeysInPage(app) {
  const text = await app.browser.executeAsync((done) => {
    Promise.resolve(window.webkit.messageHandlers.ipc.postMessage({ cmd: 'server_status', args: {} })).then(
      (text) => done(JSON.stringify(Object.keys(JSON.parse(text)))),
      (e) => done(`refused: ${e}`),
    );
  });
  return JSON.parse(text);
}

function writePreferences(home, entries) {
  const file = preferencesFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, entries);
}

test('server_start serves HTTPS, server_status reports it, server_stop ends it', { timeout: 120_000 }, async (t) => {
  await withApp({ name: 'server-lifecycle' }, async (app) => {
    await app.waitForPage();
    const port = await freeLoopbackPort();

    const before = await app.invoke('server_status');
    assert.equal(before.running, false);
    assert.equal(before.fingerprint, null);

    assert.equal(await app.invoke('server_start', { port }), null);
    const status = await app.invoke('server_status');
    const keys = await statusKeysInPage(app);
    const info = await getInfo(port);

    await t.test('the info route answers over TLS', () => {
      assert.equal(info.status, 200);
      assert.deepEqual(JSON.parse(info.body), { apiVersion: 1, product: 'KIVO ZADUVA', shopName: 'KIVO ZADUVA', version: VERSION });
    });

    await t.test('the status names the port, the fingerprint the client saw, and the keys in order', () => {
      assert.deepEqual(keys, ['running', 'port', 'urls', 'fingerprint', 'deviceCount', 'mdnsHost']);
      assert.equal(status.running, true);
      assert.equal(status.port, port);
      assert.equal(status.fingerprint, info.fingerprint);
      assert.equal(status.fingerprint.length, 95);
      for (const url of status.urls) assert.match(url, new RegExp(`^https://\\d+\\.\\d+\\.\\d+\\.\\d+:${port}$`));
      assert.match(status.mdnsHost, /^kivo-.+\.local$/);
      assert.equal(status.deviceCount, 0);
    });

    await t.test('a port below 1024 is refused with the message', async () => {
      const refused = await app.call('server_start', { port: 1023 });
      assert.deepEqual(refused, { ok: false, message: 'Port 1024 veya üzeri olmalıdır.' });
    });

    await t.test('server_stop ends serving and the status says so', async () => {
      assert.equal(await app.invoke('server_stop'), null);
      const after = await app.invoke('server_status');
      assert.equal(after.running, false);
      assert.deepEqual(after.urls, []);
      assert.equal(after.fingerprint, null);
      await assert.rejects(getInfo(port));
      const stored = JSON.parse(fs.readFileSync(preferencesFile(app.home), 'utf8'));
      assert.equal(stored.ServerEnabled, 0);
      assert.equal(stored.ServerPort, port);
    });
  });
});

for (const [stored, starts] of [['1', true], ['true', false], ['"1"', false], ['1.0', false]]) {
  test(`autostart with ServerEnabled ${stored} ${starts ? 'starts' : 'does not start'} the server`, { timeout: 90_000 }, async () => {
    const home = freshHome('server-autostart');
    const port = await freeLoopbackPort();
    writePreferences(home, `{\n  "ServerEnabled": ${stored},\n  "ServerPort": ${port}\n}`);
    await withApp({ name: `server-autostart-${starts ? 'on' : 'off'}`, home }, async (app) => {
      await app.waitForPage();
      const status = await app.invoke('server_status');
      assert.equal(status.running, starts);
      if (starts) {
        const info = await waitFor(() => getInfo(port).catch(() => null), { timeout: 10_000, what: 'the autostarted server' });
        assert.equal(info.status, 200);
        assert.equal(info.fingerprint, status.fingerprint);
      } else {
        await assert.rejects(getInfo(port));
      }
    });
  });
}
