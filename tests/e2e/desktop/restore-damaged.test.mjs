// Restores waiting at a start. Over a shop database that SQLite can no longer read whole: the next
// start swaps the restore in, keeps the damaged files byte for byte beside it, and its log says
// where. On a disk with no room for the copy of the old database (a small tmpfs): the start puts the
// restore off and the page says so, and the first start with room does it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { appBinary, withApp } from './lib/app.mjs';
import { homeWithShop, settle, waitForFrame, waitForSplashGone } from './lib/frame.mjs';
import { clickButton, openDialogs, waitForDialog } from './lib/screen.mjs';
import { waitFor } from './lib/proc.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { databaseFile, dataDir, dataLogFile, parseLogLine, readLines } from './lib/shop-files.mjs';

const run = promisify(execFile);
const NOTICE_TITLE = 'Açılış Uyarısı';
const WAITS_FOR_ROOM = 'Geri yükleme bekliyor: diskte, mevcut veritabanının geri yükleme öncesi kopyası için yer yok. '
  + 'Yer açtıktan sonra programı yeniden başlatın; geri yükleme o açılışta yapılır.';
const KEPT_LINE = /^Yedek geri yüklendi\. Eski veritabanı okunamadığından dosyaları olduğu gibi saklandı: (.+) \(yanında -wal ve -shm dosyalarıyla\)$/;

const brandNames = async (app, db) => (await select(app, db, "SELECT name FROM brands WHERE name LIKE 'Test %' ORDER BY name")).map((r) => r.name);

// A run of the shop that adds the brand "Test Yedekteki"; then a backup of its database staged as
// the restore, and the brand "Test Sonradan" added to the live database after it, all in its file.
async function stageABackupAndGoOn(home, name) {
  const database = databaseFile(home);
  await withApp({ name, home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 900)', ['Test Yedekteki']);
  });
  const pending = path.join(dataDir(home), 'kivo.db.restore-pending');
  await run('sqlite3', [database, `VACUUM INTO '${pending.replaceAll("'", "''")}'`]);
  await run('sqlite3', [database, "INSERT INTO brands (name, sort_order) VALUES ('Test Sonradan', 901); PRAGMA wal_checkpoint(TRUNCATE);"]);
}

test('a restore over a damaged shop database keeps its files as they were and names them in the log', { timeout: 180_000 }, async (t) => {
  const home = homeWithShop('bozuk-geri-yukleme');
  const database = databaseFile(home);
  const pending = path.join(dataDir(home), 'kivo.db.restore-pending');

  // The backup, as "Yedek Al" writes one, staged; then the live database goes on and is damaged.
  await stageABackupAndGoOn(home, 'restore-damaged-before');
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

// The application on a data folder with only `room` bytes left: a small tmpfs, in a mount
// namespace of the application's own, holding a copy of the folder's files (its log folder stays
// the real one). What the run writes there goes with the namespace; the real folder stays as it was.
function binaryWithRoomFor(home, room) {
  const data = dataDir(home);
  const taken = fs.readdirSync(data, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && !path.relative(data, entry.parentPath).startsWith('logs'))
    .reduce((sum, entry) => sum + Math.ceil(fs.statSync(path.join(entry.parentPath, entry.name)).size / 4096) * 4096, 0);
  const size = Math.ceil((taken + room) / 4096) * 4096;
  const wrapper = path.join(path.dirname(home), `dar-disk-${path.basename(home)}.sh`);
  fs.writeFileSync(wrapper, `#!/bin/sh
exec unshare --mount --propagation private sh -c '
  set -e
  data="$1"; size="$2"; app="$3"; shift 3
  copy=$(mktemp -d); logs=$(mktemp -d)
  cp -a "$data/." "$copy/"
  mount --bind "$data/logs" "$logs"
  mount -t tmpfs -o size="$size",mode=0700 tmpfs "$data"
  cp -a "$copy/." "$data/"
  rm -rf "$copy"
  mount --bind "$logs" "$data/logs"
  exec "$app" "$@"' sh '${data}' ${size} '${appBinary()}' "$@"
`, { mode: 0o755 });
  return wrapper;
}

// Whether this machine lets a process mount a disk of its own in a private mount namespace.
async function privateMountsAllowed() {
  try {
    await run('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs -o size=4k tmpfs /mnt']);
    return true;
  } catch {
    return false;
  }
}

test('a restore with no room for the copy of the old database waits, says so, and is done at the first start with room', { timeout: 180_000 }, async (t) => {
  const home = homeWithShop('yer-yok');
  const database = databaseFile(home);
  const pending = path.join(dataDir(home), 'kivo.db.restore-pending');
  const preRestore = path.join(dataDir(home), 'kivo.db.pre-restore');

  if (!(await privateMountsAllowed())) {
    t.skip('this machine does not allow private mount namespaces, so no small disk can be mounted');
    return;
  }
  await stageABackupAndGoOn(home, 'restore-no-room-before');
  // Half the room the copy of the old database needs.
  const room = Math.floor(fs.statSync(database).size / 2);

  await withApp({ name: 'restore-no-room-full', home, binary: binaryWithRoomFor(home, room) }, async (app) => {
    await app.waitForPage();
    await t.test('the page says that the restore waits for room', async () => {
      const notice = await waitForDialog(app, NOTICE_TITLE);
      assert.equal(notice.text.trim(), WAITS_FOR_ROOM);
      assert.deepEqual(notice.buttons, [{ text: 'Tamam', disabled: false }]);
      // The notice comes while the start-up cover is still over the window.
      await waitForSplashGone(app);
      await clickButton(app, 'Tamam', { inDialog: true });
      await waitForDialog(app, NOTICE_TITLE, { open: false });
    });
    await t.test('the shop goes on with the old database', async () => {
      await waitForFrame(app);
      const db = await loadShopDatabase(app);
      assert.deepEqual(await brandNames(app, db), ['Test Sonradan', 'Test Yedekteki']);
    });
    await t.test('the log says it too', async () => {
      await waitFor(() => readLines(dataLogFile(home)).map(parseLogLine)
        .some((record) => record && record.level === 'WARN' && record.message === WAITS_FOR_ROOM), {
        timeout: 10_000, what: 'the log line of the restore put off',
      });
    });
  });

  // The room is back: the folder as the full disk's run found it, the restore staged.
  assert.equal(fs.existsSync(pending), true, 'the staged file waits');
  assert.equal(fs.existsSync(preRestore), false);
  await withApp({ name: 'restore-no-room-after', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await t.test('with room, the next start restores the backup and keeps the old database', async () => {
      assert.deepEqual(await brandNames(app, db), ['Test Yedekteki']);
      assert.equal(fs.existsSync(pending), false, 'the staged file was used');
      assert.ok(fs.existsSync(preRestore), 'the replaced database is kept as kivo.db.pre-restore');
    });
    await t.test('and has nothing to tell', async () => {
      await settle(1000);
      assert.deepEqual(await openDialogs(app), []);
    });
  });
});
