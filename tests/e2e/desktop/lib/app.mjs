// Starts the real application for one test and drives it through its own window.
//
// Every start gets a fresh HOME and a WebKitWebDriver of its own: the driver launches the binary
// with the driver's environment, so HOME, KIVO_AUTOMATION, TZ and DISPLAY reach the application only
// by being set on the driver. The driver also hands the application its standard output, which is
// how the suite reads what the application prints.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { remote } from 'webdriverio';
import {
  childrenOf, deadline, endProcess, freeLoopbackPort, isAlive, processesWithHome, waitFor,
} from './proc.mjs';

const DRIVER = process.env.KIVO_E2E_WEBDRIVER || '/usr/bin/WebKitWebDriver';

// The binary under test, from scripts/e2e.
export function appBinary() {
  const binary = process.env.KIVO_E2E_BINARY;
  if (!binary || !path.isAbsolute(binary)) {
    throw new Error('KIVO_E2E_BINARY must name the application binary by its absolute path (run scripts/e2e)');
  }
  if (!fs.existsSync(binary)) throw new Error(`no application binary at ${binary}`);
  return binary;
}

export function artifactsDir() {
  const dir = process.env.KIVO_E2E_ARTIFACTS || path.resolve(import.meta.dirname, '..', '..', '.artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function slug(text) {
  return text.normalize('NFKD').replace(/[^\w.-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 80) || 'run';
}

// A new, empty HOME for one test. `label` may carry any characters the test wants in the path.
export function freshHome(label = 'home') {
  const root = process.env.KIVO_E2E_RUN_DIR || os.tmpdir();
  return fs.mkdtempSync(path.join(root, `${label}-`));
}

// Where a test build's updater looks for releases unless a test gives its own channel: a loopback
// port that nothing serves, so that the silent check at every start is refused at once and no test
// sends a request off the machine.
export const NO_UPDATE_ENDPOINT = 'https://127.0.0.1:1/surum/latest.json';

// The environment the application runs in: the suite's own, with the test's HOME, automation on,
// the shop's time zone and the updater kept on loopback.
export function appEnvironment(home, extra = {}) {
  const env = {
    ...process.env, HOME: home, KIVO_AUTOMATION: '1', TZ: 'Europe/Istanbul', KIVO_UPDATE_ENDPOINTS: NO_UPDATE_ENDPOINT, ...extra,
  };
  if (!env.DISPLAY) throw new Error('DISPLAY is not set: run the suite through scripts/e2e');
  if (!env.LANG && !env.LC_ALL) env.LANG = 'C.UTF-8';
  return env;
}

// A reply of the bridge: {ok: true, value} or {ok: false, message}. The reply crosses as JSON
// text, which the page parses as its own bridge module does.
function bridgeScript(cmd, args, done) {
  const asText = (e) => (typeof e === 'string' ? e : e && e.message !== undefined ? e.message : String(e));
  let pending;
  try {
    pending = window.webkit.messageHandlers.ipc.postMessage({ cmd, args });
  } catch (e) {
    done({ ok: false, message: `postMessage threw: ${asText(e)}` });
    return;
  }
  Promise.resolve(pending).then(
    (text) => {
      try {
        done({ ok: true, value: JSON.parse(text) });
      } catch (e) {
        done({ ok: false, message: `the reply is not JSON text: ${asText(e)}` });
      }
    },
    (e) => done({ ok: false, message: asText(e) }),
  );
}

// Sends the call a moment after the script has returned, so that a call which ends the process
// cannot take the script's own result down with it on its way back to the driver.
function postScript(cmd, args, delay) {
  setTimeout(() => window.webkit.messageHandlers.ipc.postMessage({ cmd, args }).catch(() => {}), delay);
  return true;
}

export class DesktopApp {
  constructor({ name, home, driver, port, output }) {
    this.name = name;
    this.home = home;
    this.driver = driver;
    this.port = port;
    this.output = output;
    this.browser = null;
    this.pid = null;
    this.stopped = false;
  }

  // Processes other than the driver still running with this test's HOME: the application, what it
  // re-executed or spawned, WebKit's helpers.
  applicationProcesses() {
    return processesWithHome(this.home).filter((pid) => pid !== this.driver.pid);
  }

  // Everything the application has written to standard output so far.
  stdout() {
    return this.output.stdout;
  }

  // Runs one bridge call in the page and waits for its reply: {ok: true, value} or {ok: false, message}.
  async call(cmd, args = {}) {
    return this.browser.executeAsync(bridgeScript, cmd, args);
  }

  // Like call, but yields the value and throws the message of a refusal.
  async invoke(cmd, args = {}) {
    const reply = await this.call(cmd, args);
    if (!reply.ok) throw new Error(`${cmd} was refused: ${reply.message}`);
    return reply.value;
  }

  // Sends a bridge call without waiting for any reply, for calls that end the process.
  async post(cmd, args = {}) {
    await this.browser.execute(postScript, cmd, args, 250);
  }

  // For a run whose session cannot answer any more (the process re-executed itself): stop() then
  // ends the processes directly instead of asking the session to close the window.
  forgetSession() {
    this.browser = null;
  }

  // Waits until the page has loaded completely and its root element holds the mounted interface.
  async waitForPage({ timeout = 20_000 } = {}) {
    await waitFor(
      () => this.browser.execute(() => document.readyState === 'complete'
        && !!document.getElementById('root') && document.getElementById('root').childElementCount > 0),
      { timeout, interval: 150, what: 'the page to load and mount its root' },
    );
  }

  // Saves what the window shows under the artifacts folder and returns the file's path.
  async screenshot(label) {
    const file = path.join(artifactsDir(), `${slug(this.name)}-${slug(label)}.png`);
    // A freshly mounted page has not painted yet: let its fonts load and two frames pass.
    await this.browser.executeAsync((done) => {
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
    });
    await this.browser.saveScreenshot(file);
    return file;
  }

  // Ends the session (which closes the window and so the application), then the driver, then any
  // process still running with this test's HOME. Safe to call twice.
  async stop({ sessionTimeout = 10_000 } = {}) {
    if (this.stopped) return;
    this.stopped = true;
    if (this.browser) {
      await Promise.race([this.browser.deleteSession().catch(() => {}), deadline(sessionTimeout)]);
      if (this.pid) {
        await waitFor(() => !isAlive(this.pid), { timeout: 5000, interval: 50, what: 'the application to end' })
          .catch(() => {});
      }
    }
    await endProcess(this.driver.pid);
    for (const pid of processesWithHome(this.home)) await endProcess(pid);
    fs.writeFileSync(path.join(artifactsDir(), `${slug(this.name)}-output.log`), this.output.stdout + this.output.stderr);
  }
}

// True once the WebDriver server on `port` answers that it takes sessions.
export async function driverReady(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/status`);
    const body = await response.json();
    return body?.value?.ready === true;
  } catch {
    return false;
  }
}

async function launchDriver(program, argsFor, cwd, env) {
  const port = await freeLoopbackPort();
  const driver = spawn(program, argsFor(port), { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  driver.stdout.setEncoding('utf8').on('data', (chunk) => { output.stdout += chunk; });
  driver.stderr.setEncoding('utf8').on('data', (chunk) => { output.stderr += chunk; });
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  const ready = waitFor(() => driverReady(port), { timeout: 10_000, what: `${path.basename(program)} to listen` });
  const outcome = await Promise.race([ready.then(() => 'ready'), exited.then(() => 'exited')]).catch((e) => e);
  if (outcome === 'ready') return { driver, port, output };
  await endProcess(driver.pid);
  return { failure: `${outcome}\n${output.stdout}${output.stderr}` };
}

// A WebDriver server (`program` with the arguments `argsFor(port)` gives) listening on a free
// loopback port. Another program may take the port between our asking and the driver's binding
// (a parallel suite's server, or a connection's own local port); the driver then exits at once and
// a new port is tried.
export async function startDriver(program, argsFor, cwd, env) {
  let failure;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const launched = await launchDriver(program, argsFor, cwd, env);
    if (!launched.failure) return launched;
    failure = launched.failure;
  }
  throw new Error(`${path.basename(program)} did not start: ${failure}`);
}

// Starts the application in a fresh HOME (or the one given) with its own driver and session;
// `binary` runs another copy of the application than the suite's (an installation of the test's).
export async function startApp({ name, home = freshHome(), env: extraEnv = {}, binary = appBinary() } = {}) {
  const env = appEnvironment(home, extraEnv);
  const { driver, port, output } = await startDriver(DRIVER, (port) => [`--port=${port}`, '--host=127.0.0.1'], home, env);
  const app = new DesktopApp({ name: name ?? path.basename(home), home, driver, port, output });
  try {
    app.browser = await remote({
      hostname: '127.0.0.1',
      port,
      path: '/',
      logLevel: 'error',
      connectionRetryCount: 0,
      connectionRetryTimeout: 60_000,
      capabilities: {
        'webkitgtk:browserOptions': { binary, args: [] },
        'wdio:enforceWebDriverClassic': true,
      },
    });
    const children = childrenOf(driver.pid);
    if (children.length !== 1) throw new Error(`the driver runs ${children.length} programs, expected one`);
    app.pid = children[0];
  } catch (error) {
    await app.stop();
    error.message += `\n--- application output ---\n${output.stdout}${output.stderr}`;
    throw error;
  }
  return app;
}

// Runs `body(app)` against a started application and always stops it. A failure saves a
// screenshot first when the session still answers.
export async function withApp(options, body) {
  const app = await startApp(options);
  try {
    return await body(app);
  } catch (error) {
    if (!app.stopped) await app.screenshot('failure').catch(() => {});
    error.message += `\n--- application output (tail) ---\n${app.stdout().slice(-4000)}`;
    throw error;
  } finally {
    await app.stop();
  }
}
