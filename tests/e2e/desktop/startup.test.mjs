// The first start on an empty HOME: the log folders and files, the preferences file, and the
// start-up line in all four outputs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, withApp } from './lib/app.mjs';
import { waitFor } from './lib/proc.mjs';
import {
  dataDir, dataLogFile, platformLogFile, preferencesFile, shopLocalStamp, startupLines, startupMessage,
} from './lib/shop-files.mjs';

test('a first start on an empty HOME creates the logs and a preferences file holding only DataDir', { timeout: 90_000 }, async (t) => {
  // A shop owner's account name with Turkish letters: paths must travel as UTF-8 text.
  const home = freshHome('ev-şükrü çağlar');
  assert.deepEqual(fs.readdirSync(home), []);
  const startedAt = shopLocalStamp();

  await withApp({ name: 'startup-first', home }, async (app) => {
    await app.waitForPage();
    const logs = [
      { name: 'data folder log', file: dataLogFile(home) },
      { name: 'platform log', file: platformLogFile(home) },
    ];

    // The setup hook runs right after the window is made; give it a moment to finish its writes.
    await waitFor(() => logs.every(({ file }) => startupLines(file, home).length > 0) && fs.existsSync(preferencesFile(home)), {
      timeout: 10_000, what: 'the start-up line in both log files and the preferences file',
    }).catch(() => {});

    let line;
    for (const { name, file } of logs) {
      await t.test(`the ${name} holds one start-up line, at INFO under app_lib, stamped in local time`, () => {
        assert.ok(fs.existsSync(file), `${file} exists`);
        const records = startupLines(file, home);
        assert.equal(records.length, 1, `start-up lines in ${file}`);
        const [record] = records;
        assert.equal(record.level, 'INFO');
        assert.equal(record.target, 'app_lib');
        assert.ok(record.stamp >= startedAt && record.stamp <= shopLocalStamp(),
          `stamp ${record.stamp} lies between ${startedAt} and now`);
        if (line === undefined) line = record.line;
        else assert.equal(record.line, line, 'both files carry the same line');
      });
    }

    await t.test('each log line is printed twice on standard output', async () => {
      assert.ok(line, 'a start-up line was found in the logs');
      const count = () => app.stdout().split('\n').filter((l) => l === line).length;
      await waitFor(() => count() >= 2, { timeout: 10_000, what: 'the start-up line on standard output' }).catch(() => {});
      assert.equal(count(), 2, `standard output:\n${app.stdout()}`);
      assert.ok(app.stdout().includes(startupMessage(home)));
    });

    await t.test('the preferences file holds only DataDir, written in its exact layout', () => {
      const file = preferencesFile(home);
      const expected = `{\n  "DataDir": ${JSON.stringify(dataDir(home))}\n}`;
      assert.equal(fs.readFileSync(file, 'utf8'), expected);
      assert.equal(fs.existsSync(file.replace(/\.json$/, '.json.tmp')), false, 'no temporary file is left');
    });

    await t.test('the data folder was made by the log facility and holds only its logs', () => {
      assert.deepEqual(fs.readdirSync(dataDir(home)), ['logs']);
      assert.deepEqual(fs.readdirSync(path.dirname(dataLogFile(home))), ['kivo.log']);
    });
  });
});
