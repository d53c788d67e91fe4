// The bridge as the page uses it: postMessage({cmd, args}) on the "ipc" handler resolves with the
// reply or rejects with one message string.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { freeLoopbackPort } from './lib/proc.mjs';
import { VERSION, WINDOW_TITLE, dataDir } from './lib/shop-files.mjs';
import { mainWindowOf } from './lib/x11.mjs';

const refusedByAcl = (cmd) => `Command ${cmd} not allowed by ACL`;

// `reply` is what the page's promise gives: {value} when it resolves, {message} when it rejects.
const cases = [
  {
    name: 'data_folder_path answers the data folder of this HOME',
    cmd: 'data_folder_path', args: {},
    reply: (home) => ({ value: dataDir(home) }),
  },
  {
    name: 'a command name is matched exactly, case included',
    cmd: 'Get_shop_profile', args: {},
    reply: () => ({ message: 'Command Get_shop_profile not found' }),
  },
  {
    name: 'record_payment without amount names the missing key',
    cmd: 'record_payment', args: { saleId: 1 },
    reply: () => ({
      message: 'invalid args `amount` for command `record_payment`: command record_payment missing required key amount',
    }),
  },
  {
    name: 'the dialog\'s message command is not granted',
    cmd: 'plugin:dialog|message', args: { message: 'Merhaba', title: 'KIVO' },
    reply: () => ({ message: refusedByAcl('plugin:dialog|message') }),
  },
  {
    name: 'the opener\'s open_path is not granted',
    cmd: 'plugin:opener|open_path', args: { path: '/' },
    reply: () => ({ message: refusedByAcl('plugin:opener|open_path') }),
  },
  {
    name: 'a window command that changes the window is not granted',
    cmd: 'plugin:window|set_title', args: { label: 'main', value: 'Başka' },
    reply: () => ({ message: refusedByAcl('plugin:window|set_title') }),
  },
  {
    name: 'the window\'s title query answers',
    cmd: 'plugin:window|title', args: { label: 'main' },
    reply: () => ({ value: WINDOW_TITLE }),
  },
  {
    name: 'the application reports its version',
    cmd: 'plugin:app|version', args: {},
    reply: () => ({ value: VERSION }),
  },
];

// The keys of a reply in the order the page holds them, listed inside the page: the driver's own
// transport does not keep the order of an object it carries back. The reply is read the way the
// page's bridge module reads it.
async function replyKeysInPage(app, cmd) {
  const listed = await app.browser.executeAsync((name, done) => {
    window.webkit.messageHandlers.ipc.postMessage({ cmd: name, args: {} }).then(
      (reply) => done(JSON.stringify(Object.keys(typeof reply === 'string' ? JSON.parse(reply) : reply))),
      (e) => done(JSON.stringify({ refused: String(e) })),
    );
  }, cmd);
  return JSON.parse(listed);
}

const STATUS_KEYS = ['running', 'port', 'urls', 'fingerprint', 'deviceCount', 'mdnsHost'];
const INVITE_KEYS = ['pin', 'expiresInSecs', 'qrSvg', 'payload'];

function asReply(result) {
  return result.ok ? { value: result.value } : { message: result.message };
}

test('commands and plug-in calls answer through the bridge', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'bridge' }, async (app) => {
    await app.waitForPage();
    for (const { name, cmd, args, reply } of cases) {
      await t.test(name, async () => {
        assert.deepEqual(asReply(await app.call(cmd, args)), reply(app.home));
      });
    }
    await t.test('a refused call changes nothing: the title bar still reads the product title', async () => {
      assert.equal((await mainWindowOf(app.pid)).title, WINDOW_TITLE);
    });
  });
});

// The system reads a path up to its first NUL. Each command that takes a path refuses one and
// writes nothing; before, "rapor\0-yeni.pdf" overwrote "rapor", and beside a hidden ".x" a write to
// "x\0y.csv" never answered.
test('a path the system would read as another is refused and nothing is written', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'bridge-nul-path' }, async (app) => {
    await app.waitForPage();
    const folder = fs.mkdtempSync(path.join(app.home, 'dosyalar-'));
    fs.writeFileSync(path.join(folder, 'rapor'), 'eski rapor');
    fs.writeFileSync(path.join(folder, 'x'), 'eski x');
    fs.writeFileSync(path.join(folder, '.x'), '');
    const refusal = { message: 'Geçersiz dosya konumu: yolda NUL karakteri var.' };
    const calls = [
      ['write_binary_file', { targetPath: path.join(folder, 'rapor\0-yeni.pdf'), bytes: [37, 80, 68, 70] }],
      ['write_binary_file', { targetPath: path.join(folder, 'x\0y.csv'), bytes: [49] }],
      ['backup_database', { targetPath: path.join(folder, 'x\0y') }],
      ['restore_database', { sourcePath: path.join(folder, 'x\0y') }],
      ['plugin:opener|reveal_item_in_dir', { path: path.join(folder, 'x\0y') }],
    ];
    for (const [cmd, args] of calls) {
      await t.test(`${cmd} to ${JSON.stringify(path.basename(args.targetPath ?? args.sourcePath ?? args.path))}`, async () => {
        assert.deepEqual(asReply(await app.call(cmd, args)), refusal);
      });
    }
    await t.test('the folder holds what it held', () => {
      assert.deepEqual(fs.readdirSync(folder).sort(), ['.x', 'rapor', 'x']);
      assert.equal(fs.readFileSync(path.join(folder, 'rapor'), 'utf8'), 'eski rapor');
      assert.equal(fs.readFileSync(path.join(folder, 'x'), 'utf8'), 'eski x');
    });
  });
});

test('records reach the page with their keys in the order the native side wrote them', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'bridge-key-order' }, async (app) => {
    await app.waitForPage();
    await t.test('the server status while stopped', async () => {
      assert.deepEqual(await replyKeysInPage(app, 'server_status'), STATUS_KEYS);
    });
    assert.equal(await app.invoke('server_start', { port: await freeLoopbackPort() }), null);
    try {
      await t.test('the server status while running', async () => {
        assert.deepEqual(await replyKeysInPage(app, 'server_status'), STATUS_KEYS);
      });
      await t.test('a pairing invite', async () => {
        assert.deepEqual(await replyKeysInPage(app, 'server_new_pairing'), INVITE_KEYS);
      });
    } finally {
      await app.invoke('server_stop');
    }
  });
});
