// A phone's browser for the panel suite: Debian's Chromium through chromedriver, emulating a phone
// (390×844, touch, a mobile user agent), or WebKitGTK's MiniBrowser through WebKitWebDriver, the
// engine iPhones run. Each session has a profile of its own under a fresh folder, accepts the
// program's self-signed certificate for that session only, and is ended by its own process id.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { remote } from 'webdriverio';
import { artifactsDir, freshHome, startDriver } from '../../desktop/lib/app.mjs';
import { endProcess } from '../../desktop/lib/proc.mjs';

export const PHONE = { width: 390, height: 844 };
const MOBILE_UA =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';
const IPHONE_UA =
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

export const ENGINES = (process.env.KIVO_PANEL_ENGINES || 'chromium,webkit').split(',').filter(Boolean);

function chromiumCapabilities(profile) {
  return {
    browserName: 'chrome',
    acceptInsecureCerts: true,
    'wdio:enforceWebDriverClassic': true,
    'goog:chromeOptions': {
      binary: '/usr/bin/chromium',
      args: [
        '--headless=new', '--no-sandbox', '--disable-gpu', `--user-data-dir=${profile}`,
        `--window-size=${PHONE.width},${PHONE.height}`,
        // Nothing but the program's server on loopback: no updates, sync, metrics or suggestion traffic.
        '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--disable-default-apps', '--disable-domain-reliability', '--metrics-recording-only',
        '--disable-features=OptimizationHints,MediaRouter,Translate', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ],
      mobileEmulation: {
        deviceMetrics: { width: PHONE.width, height: PHONE.height, pixelRatio: 2, touch: true, mobile: true },
        userAgent: MOBILE_UA,
      },
    },
  };
}

function webkitCapabilities() {
  return {
    browserName: 'MiniBrowser',
    acceptInsecureCerts: true,
    'wdio:enforceWebDriverClassic': true,
    'webkitgtk:browserOptions': {
      binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
      args: ['--automation', `--user-agent=${IPHONE_UA}`],
    },
  };
}

export class PhoneBrowser {
  constructor(engine, name) {
    this.engine = engine;
    this.name = name;
    this.profile = freshHome(`panel-${engine}`);
  }

  async start() {
    const [program, argsFor] = this.engine === 'chromium'
      ? ['/usr/bin/chromedriver', (port) => [`--port=${port}`, '--allowed-ips=127.0.0.1']]
      : ['/usr/bin/WebKitWebDriver', (port) => [`--port=${port}`, '--host=127.0.0.1']];
    const env = { ...process.env, HOME: this.profile, TZ: 'Europe/Istanbul', LANG: 'tr_TR.UTF-8' };
    const { driver, port, output } = await startDriver(program, argsFor, this.profile, env);
    this.driver = driver;
    this.driverOutput = output;
    const capabilities = this.engine === 'chromium' ? chromiumCapabilities(path.join(this.profile, 'profile')) : webkitCapabilities();
    this.browser = await remote({
      hostname: '127.0.0.1', port, path: '/', logLevel: 'error', connectionRetryCount: 0, connectionRetryTimeout: 60_000, capabilities,
    });
    if (this.engine === 'webkit') {
      // The window's outer size includes the browser's own bar; size it so the page gets the phone's.
      await this.browser.setWindowSize(PHONE.width, PHONE.height);
      const [w, h] = await this.browser.execute(() => [innerWidth, innerHeight]);
      await this.browser.setWindowSize(2 * PHONE.width - w, 2 * PHONE.height - h);
    }
    return this;
  }

  async screenshot(label) {
    const file = path.join(artifactsDir(), `panel-${this.engine}-${label}.png`);
    await this.browser.saveScreenshot(file);
    return file;
  }

  async stop() {
    if (this.browser) await this.browser.deleteSession().catch(() => {});
    if (this.driver) await endProcess(this.driver.pid);
    if (this.driverOutput) {
      const { stdout, stderr } = this.driverOutput;
      fs.writeFileSync(path.join(artifactsDir(), `panel-${this.engine}-${this.name}-driver.log`), stdout + stderr);
    }
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// Runs `body(phone)` in a fresh browser of `engine` and always ends it; a failure leaves a screenshot.
export async function withPhone(engine, name, body) {
  const phone = await new PhoneBrowser(engine, name).start();
  try {
    return await body(phone);
  } catch (error) {
    await phone.screenshot(`${name}-failure`).catch(() => {});
    throw error;
  } finally {
    await phone.stop();
  }
}
