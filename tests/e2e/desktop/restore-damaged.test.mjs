// A restore waiting over a shop database that SQLite can no longer read whole: the next start swaps
// the restore in, keeps the damaged files byte for byte beside it, and its log says where.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { databaseFile, dataDir, dataLogFile, parseLogLine, readLines } from './lib/shop-files.mjs';

const run = promisify(execFile);
const KEPT_LINE = /^Yedek geri yüklendi\. Eski veritabanı okunamadığından dosyaları olduğu gibi saklandı: (.+) \(yanında -wal ve -shm dosyalarıyla\)$/;

const brandNames = async (app, db) => (await select(app, db, "SELECT name FROM brands WHERE name LIKE 'Test %' ORDER BY name")).map((r) => r.name);

test('a restore over a damaged shop database keeps its files as they were and names them in the log', { timeout: 180_000 }, async (t) => {
  const home = homeWithShop('bozuk-geri-yukleme');
  const database = databaseFile(home);
  const pending = path.join(dataDir(home), 'kivo.db.restore-pending');

  await withApp({ name: 'restore-damaged-before', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 900)', ['Test Yedekteki']);
  });
  // The backup, as "Yedek Al" writes one; then the live database goes on and is damaged.
  await run('sqlite3', [database, `VACUUM INTO '${pending.replaceAll("'", "''")}'`]);
  await run('sqlite3', [database, "INSERT INTO brands (name, sort_order) VALUES ('Test Sonradan', 901); PRAGMA wal_checkpoint(TRUNCATE);"]);
  const bytes = fs.readFileSync(database);
  const pageSize = bytes.readUInt16BE(16) || 65536;
  assert.ok(bytes.length >= 4 * pageSize, `the database has pages to damage (${bytes.length} bytes)`);
  // Every page after the first is overwritten: the header still says SQLite, nothing else reads.
  bytes.fill(0xa5, pageSize);
  fs.writeFileSync(database, bytes);
  const wal = `${database}-wal`;
  fs.writeFileSync(wal, Buffer.from('bir kayıt günlüğü artığı'));
  const walBytes = fs.readFileSync(wal);

  await withApp({ name: 'restore-damaged-after', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);

    await t.test('the backup is the shop database now', async () => {
      assert.deepEqual(await brandNames(app, db), ['Test Yedekteki']);
      assert.equal(fs.existsSync(pending), false, 'the staged file was used');
    });

    const kept = await waitFor(() => readLines(dataLogFile(home)).map(parseLogLine)
      .map((record) => record && record.level === 'WARN' && KEPT_LINE.exec(record.message)).find(Boolean), {
      timeout: 10_000, what: 'the log line that names the kept files',
    });
    const keptPath = kept[1];

    await t.test('the log names where the damaged files are, and they are there byte for byte', () => {
      assert.equal(path.dirname(keptPath), dataDir(home));
      assert.match(path.basename(keptPath), /^kivo\.db\.damaged-\d{8}-\d{6}$/);
      assert.ok(fs.readFileSync(keptPath).equals(bytes), 'the damaged database is kept unchanged');
      assert.ok(fs.readFileSync(`${keptPath}-wal`).equals(walBytes), 'its log file is kept unchanged');
    });
  });
});
