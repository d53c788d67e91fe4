// Answers the application's real GTK file dialogs the way a person at the keyboard does, through
// the suite's virtual X display: the dialog is found among the application's windows by its
// title, given the input focus, and the full path is typed into it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { sleep, waitFor } from './proc.mjs';
import { describeWindow, makeTypable, visibleWindowsOf } from './x11.mjs';

const run = promisify(execFile);

function xdotool(...args) {
  return run('xdotool', args, { encoding: 'utf8', timeout: 20_000 });
}

// The visible window of process `pid` titled exactly `title`, or null while it has none.
async function windowTitled(pid, title) {
  for (const id of await visibleWindowsOf(pid)) {
    const window = await describeWindow(id).catch(() => null);
    if (window && window.title === title) return window;
  }
  return null;
}

// The visible window of process `pid` titled exactly `title`, once it shows.
export function waitForWindowTitled(pid, title, { timeout = 15_000 } = {}) {
  return waitFor(() => windowTitled(pid, title), { timeout, interval: 100, what: `a window titled "${title}"` });
}

// Waits until process `pid` shows no window titled `title` any more.
export function waitForWindowGone(pid, title, { timeout = 10_000 } = {}) {
  return waitFor(async () => (await windowTitled(pid, title)) === null,
    { timeout, interval: 100, what: `the window "${title}" to close` });
}

// Types into the focused window: key chords such as "ctrl+a", then the text, then Return.
async function typeIntoFocused(chords, text) {
  await makeTypable(text);
  for (const chord of chords) await xdotool('key', '--clearmodifiers', chord);
  await xdotool('type', '--clearmodifiers', '--delay', '15', text);
  // The location field completes what it is given while it is typed; let it settle first.
  await sleep(300);
  await xdotool('key', '--clearmodifiers', 'Return');
}

// Focuses the dialog window and lets it finish building its file list before keys arrive.
async function focus(window) {
  await xdotool('windowfocus', '--sync', String(window.id));
  await sleep(400);
}

// Answers the save dialog titled `title` of process `pid` with the full path `target`: the name
// field holds the suggested name, selected or not, so all of it is selected and typed over.
export async function answerSaveDialog(pid, title, target) {
  const window = await waitForWindowTitled(pid, title);
  await focus(window);
  await typeIntoFocused(['ctrl+a'], target);
  await waitForWindowGone(pid, title);
}

// Answers the open dialog titled `title` of process `pid` with the full path `source`, typed into
// the location field that Control+L opens.
export async function answerOpenDialog(pid, title, source) {
  const window = await waitForWindowTitled(pid, title);
  await focus(window);
  await typeIntoFocused(['ctrl+l'], source);
  await waitForWindowGone(pid, title);
}

// Closes the dialog titled `title` of process `pid` with Escape, as a person cancels it.
export async function cancelDialog(pid, title) {
  const window = await waitForWindowTitled(pid, title);
  await focus(window);
  await xdotool('key', '--clearmodifiers', 'Escape');
  await waitForWindowGone(pid, title);
}

// Where the first row of a file dialog's list sits, from the dialog window's corner, at GTK's
// default dialog size and font.
const FIRST_ROW = { x: 300, y: 83 };

// Answers the open dialog titled `title` of process `pid` the way a person picks names that
// cannot be typed: `folder` is opened through the location field, then the first row of the list
// is double-clicked until the dialog closes: each click enters that row's folder, or chooses its
// file. The list fills a moment after each folder opens, later on a busy machine, hence the pauses.
export async function openFolderAndPickFirstRow(pid, title, folder, { maxClicks = 6 } = {}) {
  const window = await waitForWindowTitled(pid, title);
  await focus(window);
  await typeIntoFocused(['ctrl+l'], `${folder}/`);
  const gone = (timeout) => waitForWindowGone(pid, title, { timeout }).then(() => true, () => false);
  for (let click = 0; click < maxClicks; click += 1) {
    await sleep(1200);
    if (await gone(0)) return;
    try {
      await xdotool('mousemove', '--window', String(window.id), String(FIRST_ROW.x), String(FIRST_ROW.y));
      await xdotool('click', '--repeat', '2', '--delay', '80', '1');
    } catch (error) {
      // The dialog may have closed on the click before; only a dialog still open is a failure.
      if (!(await gone(1000))) throw error;
      return;
    }
    if (await gone(1500)) return;
  }
  await waitForWindowGone(pid, title);
}

// Answers GTK's print dialog titled `title` of process `pid` the way a person prints to a PDF
// file: the first printer of the list (with no print server, "Print to File") is chosen with the
// arrow key, its file button (the next control) opens a save dialog that is answered with the full
// path `target`, and Alt+P presses Print.
export async function printToFile(pid, title, target) {
  const dialog = await waitForWindowTitled(pid, title, { timeout: 20_000 });
  await focus(dialog);
  // The printer list has the focus; nothing is selected and Print is off until a printer is.
  await xdotool('key', '--clearmodifiers', 'Down');
  await sleep(300);
  await xdotool('key', '--clearmodifiers', 'Tab');
  await xdotool('key', '--clearmodifiers', 'Return');
  await answerSaveDialog(pid, 'Select a filename', target);
  await focus(dialog);
  await xdotool('key', '--clearmodifiers', 'alt+p');
  await waitForWindowGone(pid, title);
}
