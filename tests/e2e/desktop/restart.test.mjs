// plugin:process|restart ends this run and starts the binary afresh. The WebDriver session does
// not survive it, so the new run is recognised from the outside: its start-up line, its process
// and its window.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appBinary, withApp } from './lib/app.mjs';
import { executableOf, openFiles, waitFor } from './lib/proc.mjs';
import { WINDOW_TITLE, dataLogFile, platformLogFile, startupLines } from './lib/shop-files.mjs';
import { mainWindowOf } from './lib/x11.mjs';

// The live runs of the binary under this HOME (WebKit's helper processes are other programs).
function binaryRuns(app) {
  return app.applicationProcesses().filter((pid) => executableOf(pid) === appBinary());
}

test('plugin:process|restart comes back as a fresh process', { timeout: 120_000 }, async (t) => {
  await withApp({ name: 'restart' }, async (app) => {
    await app.waitForPage();
    const log = dataLogFile(app.home);
    await waitFor(() => startupLines(log, app.home).length === 1, { timeout: 10_000, what: 'the first start-up line' });
    assert.equal(binaryRuns(app).length, 1, 'one run before the restart');

    await app.post('plugin:process|restart', {});
    app.forgetSession();

    await t.test('a second start-up line is logged', async () => {
      await waitFor(() => startupLines(log, app.home).length >= 2, { timeout: 30_000, what: 'a second start-up line' });
      assert.equal(startupLines(log, app.home).length, 2);
    });

    // X reuses a departed client's window ids, so the new window is known by its process, not its id.
    let after;
    await t.test('exactly one run is alive afterwards, and it shows the main window', async () => {
      after = await waitFor(async () => {
        const runs = binaryRuns(app);
        if (runs.length !== 1) return null;
        const window = await mainWindowOf(runs[0]).catch(() => null);
        return window && { pid: runs[0], window };
      }, { timeout: 30_000, what: 'one run of the restarted application with its window' });
      assert.equal(after.window.title, WINDOW_TITLE);
      assert.deepEqual([after.window.width, after.window.height], [1440, 900]);
    });

    await t.test('the new run inherited no descriptor of the old one: each log file is open once', () => {
      assert.ok(after, 'the new run was found');
      const files = openFiles(after.pid);
      for (const file of [log, platformLogFile(app.home)]) {
        assert.equal(files.filter((f) => f === file).length, 1, `descriptors on ${file}: ${files.join(', ')}`);
      }
    });

    await t.test('the new run prints its start-up line twice on standard output too', async () => {
      const lines = startupLines(log, app.home);
      const second = lines[1];
      assert.ok(second, 'the second start-up line');
      // Its stamp counts whole seconds, so a restart within the second gives both runs the same
      // line: each such line of the log stands twice on standard output.
      const expected = 2 * lines.filter((l) => l.line === second.line).length;
      const count = () => app.stdout().split('\n').filter((l) => l === second.line).length;
      await waitFor(() => count() >= expected, { timeout: 10_000, what: 'the second start-up line on standard output' }).catch(() => {});
      assert.equal(count(), expected);
    });
  });
});
