// The bridge as the page uses it: postMessage({cmd, args}) on the "ipc" handler resolves with the
// reply or rejects with one message string.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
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
