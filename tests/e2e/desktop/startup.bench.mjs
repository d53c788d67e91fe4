// Not a test: start to DOMContentLoaded of the application's window against WebKit's own
// MiniBrowser on a blank page, side by side in one run (the two alternate, each start in a fresh
// HOME with its own driver). Start is the moment the driver is asked for the session that launches
// the program; DOMContentLoaded is the page's own time stamp of it. Run it alone:
//   scripts/e2e build/kivo-zaduva tests/e2e/desktop/startup.bench.mjs
// KIVO_STARTUP_RUNS sets the starts of each (median shown).
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { remote } from 'webdriverio';
import { appBinary, appEnvironment, driverReady, freshHome } from './lib/app.mjs';
import { endProcess, freeLoopbackPort, processesWithHome, waitFor } from './lib/proc.mjs';

const DRIVER = process.env.KIVO_E2E_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const RUNS = Number(process.env.KIVO_STARTUP_RUNS ?? 7);

const BLANK_PAGE = 'data:text/html,<!doctype html><title>blank</title>';

// The page's own time stamp of its DOMContentLoaded, once the window shows a page of `protocol`.
function contentLoadedOf(browser, protocol) {
  return waitFor(() => browser.execute((expected) => {
    if (location.protocol !== expected) return null;
    const stamp = performance.timing.domContentLoadedEventStart;
    return stamp > 0 ? stamp : null;
  }, protocol), { timeout: 60_000, interval: 10, what: `DOMContentLoaded of a ${protocol} page` });
}

// The application loads its own page at start, in the window the driver hands over. MiniBrowser's
// driven window starts empty and is sent to the blank page as soon as the session exists, which
// charges MiniBrowser one round trip to the driver that the application does not pay.
const readers = {
  page: (browser) => contentLoadedOf(browser, 'kivo:'),
  async blank(browser) {
    await browser.url(BLANK_PAGE);
    return contentLoadedOf(browser, 'data:');
  },
};

// One start: milliseconds from asking for the session to the page's DOMContentLoaded.
async function startToContentLoaded({ binary, args, read }) {
  const home = freshHome('startup');
  const env = appEnvironment(home);
  const port = await freeLoopbackPort();
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { env, cwd: home, stdio: 'ignore' });
  let browser;
  try {
    await waitFor(() => driverReady(port), { timeout: 10_000, what: 'WebKitWebDriver to listen' });
    const asked = Date.now();
    browser = await remote({
      hostname: '127.0.0.1', port, path: '/', logLevel: 'error', connectionRetryCount: 0,
      capabilities: { 'webkitgtk:browserOptions': { binary, args }, 'wdio:enforceWebDriverClassic': true },
    });
    return (await readers[read](browser)) - asked;
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await endProcess(driver.pid);
    for (const pid of processesWithHome(home)) await endProcess(pid);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test('start to DOMContentLoaded: the application against MiniBrowser on a blank page', { timeout: 600_000 }, async () => {
  const contenders = {
    application: { binary: appBinary(), args: [], read: 'page' },
    minibrowser: { binary: MINIBROWSER, args: ['--automation'], read: 'blank' },
  };
  const times = { application: [], minibrowser: [] };
  // One start of each that is not counted: the first start of a program pays for cold files.
  for (const contender of Object.values(contenders)) await startToContentLoaded(contender);
  for (let run = 0; run < RUNS; run++) {
    for (const [name, contender] of Object.entries(contenders)) times[name].push(await startToContentLoaded(contender));
  }
  const app = median(times.application);
  const blank = median(times.minibrowser);
  console.log(`start to DOMContentLoaded: application ${app} ms, MiniBrowser blank page ${blank} ms; `
    + `ratio ${(app / blank).toFixed(2)} (goal at most 1.1)`);
  console.log(`  application runs: ${times.application.join(', ')} ms`);
  console.log(`  MiniBrowser runs: ${times.minibrowser.join(', ')} ms`);
});
