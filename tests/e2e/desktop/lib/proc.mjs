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

// A port on the loopback interface that nothing listens on at the moment of asking.
export function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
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
