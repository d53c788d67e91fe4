// The application's windows as the X server sees them, read with xdotool on the suite's own
// virtual display. This is the title bar's text, not the page's document title.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function xdotool(...args) {
  try {
    const { stdout } = await run('xdotool', args, { encoding: 'utf8', timeout: 10_000 });
    return stdout;
  } catch (error) {
    // "search" exits 1 when it finds nothing; that is an answer, not a failure.
    if (error.code === 1 && args[0] === 'search') return '';
    throw error;
  }
}

// The visible top-level windows of one process, as X window ids.
export async function visibleWindowsOf(pid) {
  const out = await xdotool('search', '--onlyvisible', '--pid', String(pid));
  return out.split('\n').filter(Boolean).map(Number);
}

// {id, title, x, y, width, height} of one window.
export async function describeWindow(id) {
  const title = (await xdotool('getwindowname', String(id))).replace(/\n$/, '');
  const shell = await xdotool('getwindowgeometry', '--shell', String(id));
  const geometry = Object.fromEntries(
    shell.split('\n').filter(Boolean).map((line) => {
      const [key, value] = line.split('=');
      return [key, Number(value)];
    }),
  );
  return { id, title, x: geometry.X, y: geometry.Y, width: geometry.WIDTH, height: geometry.HEIGHT };
}

// The one visible window of a process, described; fails when it has none or several.
export async function mainWindowOf(pid) {
  const ids = await visibleWindowsOf(pid);
  if (ids.length !== 1) throw new Error(`process ${pid} shows ${ids.length} windows, expected one`);
  return describeWindow(ids[0]);
}

// Width and height of the virtual screen.
export async function screenSize() {
  const out = await xdotool('getdisplaygeometry');
  const [width, height] = out.trim().split(/\s+/).map(Number);
  return { width, height };
}

// The display's keyboard map as xkbcomp writes it, and the same map loaded back into the server.
async function readKeymap() {
  const { stdout } = await run('xkbcomp', ['-xkb', process.env.DISPLAY, '-'], { encoding: 'utf8', timeout: 10_000 });
  return stdout;
}

function loadKeymap(keymap) {
  return new Promise((resolve, reject) => {
    const child = execFile('xkbcomp', ['-w', '0', '-', process.env.DISPLAY], { timeout: 10_000 }, (error) => {
      if (error) reject(error); else resolve();
    });
    child.stdin.end(keymap);
  });
}

// This process has one display (scripts/e2e gives each file its own), so what it bound stays bound.
const boundHere = new Set();

// Binds every character of `text` that no key of the display's map gives to a key of its own, and
// leaves it bound. xdotool types such a character by binding it to a spare key for one press and
// unbinding it right after; the application looks the key up only when it reads the press, which
// on a busy machine is after the unbinding, so "Masaüstü" arrives as "Masast". A character bound
// before the typing starts, and for good, is read the same whenever the press is read.
export async function makeTypable(text) {
  const missing = [...new Set([...text].filter((c) => c.codePointAt(0) > 0x7e && !boundHere.has(c)))];
  if (missing.length === 0) return;
  const keymap = await readKeymap();
  const symbolsAt = keymap.indexOf('xkb_symbols');
  if (symbolsAt < 0) throw new Error('the display\'s keyboard map has no symbols section');
  const keycodes = new Map([...keymap.slice(0, symbolsAt).matchAll(/<(\w+)>\s*=\s*(\d+);/g)]
    .map(([, name, code]) => [name, Number(code)]));
  const symbols = keymap.slice(symbolsAt, symbolsAt + keymap.slice(symbolsAt).search(/\n};/));
  const bound = new Set([...symbols.matchAll(/key <(\w+)>/g)].map(([, name]) => keycodes.get(name)));
  // One name per free key code, from the top, where xdotool's own spare keys are not.
  const free = [...new Map([...keycodes].filter(([, code]) => !bound.has(code)).map(([name, code]) => [code, name]))]
    .sort(([a], [b]) => b - a).map(([, name]) => name);
  const keysym = (c) => `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
  if (missing.length > free.length) throw new Error(`no free keys left for ${missing.join('')}`);
  const keys = missing.map((c, i) => `    key <${free[i]}> { [ ${keysym(c)} ] };\n`).join('');
  const end = symbolsAt + symbols.length;
  await loadKeymap(`${keymap.slice(0, end)}\n${keys}${keymap.slice(end)}`);
  for (const c of missing) boundHere.add(c);
}

// Types `text` into the one visible window of a process through the X server, a key every
// `delayMs`: the keys queue up in the server whatever the application is busy with, as a barcode
// scanner's do, where a web driver sends each key only once the page has taken the one before.
export async function typeIntoWindow(pid, text, { delayMs = 10 } = {}) {
  const { id } = await mainWindowOf(pid);
  await makeTypable(text);
  await xdotool('windowfocus', '--sync', String(id));
  await xdotool('type', '--delay', String(delayMs), text);
}
