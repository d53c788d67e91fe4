// Processes as the suite sees them through /proc: who is alive, who belongs to which test HOME,
// which files a process holds open. Every process the suite ends, it ends by its own id.
import fs from 'node:fs';
import net from 'node:net';

// Resolves once `probe` returns a truthy value, polling every `interval` ms; rejects naming `what`
// when `timeout` ms pass first. The last value of the probe is returned.
export async function waitFor(probe, { timeout = 10_000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Like sleep, but does not keep the process alive on its own; for the losing side of a race.
export function deadline(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms).unref());
}

// A port on the loopback interface that nothing listens on at the moment of asking, for a program
// that binds it a moment later. It is never one of the system's ephemeral ports (32768 and up),
// which any outgoing connection or listen(0) of a browser or driver may take in that moment, and
// each display (one per test file running at once) has a range of its own, so that two files
// never pick the same port.
const PORTS_PER_DISPLAY = 1000;
const FIRST_PORT = 20000;
const DISPLAY_RANGES = 12; // 20000-31999, below the ephemeral range

function tryListen(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.unref();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freeLoopbackPort() {
  const display = Number(/:(\d+)/.exec(process.env.DISPLAY ?? '')?.[1] ?? process.pid);
  const first = FIRST_PORT + (display % DISPLAY_RANGES) * PORTS_PER_DISPLAY;
  const start = Math.floor(Math.random() * PORTS_PER_DISPLAY);
  for (let i = 0; i < PORTS_PER_DISPLAY; i += 1) {
    const port = first + ((start + i) % PORTS_PER_DISPLAY);
    if (await tryListen(port)) return port;
  }
  throw new Error(`no free loopback port in ${first}-${first + PORTS_PER_DISPLAY - 1}`);
}

// The fields of /proc/<pid>/stat that the suite uses, or null when the process is gone.
function readStat(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null;
  }
  // The command name sits in parentheses and may itself hold blanks or parentheses.
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { state: rest[0], ppid: Number(rest[1]) };
}

// True while the process exists and has not yet exited (a zombie counts as ended).
export function isAlive(pid) {
  const stat = readStat(pid);
  return stat !== null && stat.state !== 'Z' && stat.state !== 'X';
}

function allPids() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// The live direct children of `pid`.
export function childrenOf(pid) {
  return allPids().filter((p) => {
    const stat = readStat(p);
    return stat && stat.ppid === pid && stat.state !== 'Z';
  });
}

// The value of one variable in a process's environment as it was when the process started, or
// undefined when it is not set or the process is gone.
export function environmentValue(pid, name) {
  let raw;
  try {
    raw = fs.readFileSync(`/proc/${pid}/environ`);
  } catch {
    return undefined;
  }
  const prefix = `${name}=`;
  for (const entry of raw.toString('utf8').split('\0')) {
    if (entry.startsWith(prefix)) return entry.slice(prefix.length);
  }
  return undefined;
}

// Every live process started with exactly this HOME. Each test's HOME is a fresh folder, so this
// finds the application, anything it re-executed or spawned, and WebKit's helper processes, and
// nothing that belongs to anyone else.
export function processesWithHome(home) {
  return allPids().filter((pid) => pid !== process.pid && isAlive(pid) && environmentValue(pid, 'HOME') === home);
}

// The path of the program a process runs, or null when it is gone.
export function executableOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// The targets of a process's open descriptors.
export function openFiles(pid) {
  let fds;
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return [];
  }
  const targets = [];
  for (const fd of fds) {
    try {
      targets.push(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed between listing and reading
    }
  }
  return targets;
}

// Asks the process to end, then forces it after `graceMs`. Resolves once it is gone.
export async function endProcess(pid, { graceMs = 3000 } = {}) {
  if (!isAlive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  try {
    await waitFor(() => !isAlive(pid), { timeout: graceMs, interval: 50, what: `process ${pid} to end` });
  } catch {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      return;
    }
    await waitFor(() => !isAlive(pid), { timeout: 5000, interval: 50, what: `process ${pid} to die` });
  }
}
