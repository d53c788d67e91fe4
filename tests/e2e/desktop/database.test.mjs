// The shop database does not exist for the native side until the page first loads it through the
// SQL bridge; that load creates kivo.db in the data folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { databaseFile } from './lib/shop-files.mjs';

const NOT_LOADED = 'Veritabanı yüklü değil';

// Each of these looks the pool up before any check of its own, so the answer is the same whatever
// was sent.
const beforeLoad = [
  { cmd: 'delete_sale', args: { saleId: 1 } },
  { cmd: 'record_payment', args: { saleId: 1, amount: 0 } },
  { cmd: 'purge_records', args: { kind: 'bilinmeyen', olderThanDays: null } },
];

test('the first SQL load creates kivo.db; before it database commands answer "Veritabanı yüklü değil"', { timeout: 90_000 }, async (t) => {
  await withApp({ name: 'database-first-load' }, async (app) => {
    await app.waitForPage();
    const file = databaseFile(app.home);

    await t.test('the first-run form leaves the database unmade', () => {
      assert.equal(fs.existsSync(file), false);
    });
    for (const { cmd, args } of beforeLoad) {
      await t.test(`${cmd} before the load`, async () => {
        assert.deepEqual(await app.call(cmd, args), { ok: false, message: NOT_LOADED });
      });
    }

    let db;
    await t.test('plugin:sql|load creates the file', async () => {
      db = await app.invoke('plugin:sql|load', { db: 'sqlite:kivo.db' });
      assert.equal(typeof db, 'string');
      const header = fs.readFileSync(file).subarray(0, 16).toString('latin1');
      assert.equal(header, 'SQLite format 3\0');
    });

    await t.test('the loaded database holds the migrated schema in WAL mode', async () => {
      const tables = await app.invoke('plugin:sql|select', {
        db,
        query: "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ($1, $2) ORDER BY name",
        values: ['phones', 'sales'],
      });
      assert.deepEqual(tables, [{ name: 'phones' }, { name: 'sales' }]);
      assert.deepEqual(await app.invoke('plugin:sql|select', { db, query: 'PRAGMA journal_mode', values: [] }),
        [{ journal_mode: 'wal' }]);
    });

    await t.test('delete_sale after the load runs its body: no such sale is no failure', async () => {
      assert.deepEqual(await app.call('delete_sale', { saleId: 1 }), { ok: true, value: null });
    });
  });
});
