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

// Types `text` into the one visible window of a process through the X server, a key every
// `delayMs`: the keys queue up in the server whatever the application is busy with, as a barcode
// scanner's do, where a web driver sends each key only once the page has taken the one before.
export async function typeIntoWindow(pid, text, { delayMs = 10 } = {}) {
  const { id } = await mainWindowOf(pid);
  await xdotool('windowfocus', '--sync', String(id));
  await xdotool('type', '--delay', String(delayMs), text);
}
