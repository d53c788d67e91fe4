// A release channel of the test's own on loopback: a certificate made at test time, a minisign
// signing key made at test time, update archives packed and signed with Debian's tools, and an
// HTTPS server that answers the manifest path and the archive the way a release host does.
//
// A test build of the application reads KIVO_UPDATE_ENDPOINTS, KIVO_UPDATE_PUBKEY and
// KIVO_UPDATE_CA_FILE; `updaterEnvironment` gives those for one channel.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { promisify } from 'node:util';
import { sleep } from './proc.mjs';

const run = promisify(execFile);

export const MANIFEST_PATH = '/surum/latest.json';

// The platform key the application's updater looks for on this machine.
export function platformKey() {
  const arch = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch;
  return `linux-${arch}`;
}

// A self-signed certificate for 127.0.0.1 (also its own CA), as PEM files in `dir`.
export async function makeTestCertificate(dir) {
  const cert = path.join(dir, 'sunucu.crt');
  const key = path.join(dir, 'sunucu.key');
  await run('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
  ]);
  return { cert, key };
}

// A minisign key pair without a password in `dir`, and the public key the way the application is
// configured with it: base64 of the two-line public-key file.
export async function makeSigningKey(dir) {
  const publicKeyFile = path.join(dir, 'imza.pub');
  const secretKeyFile = path.join(dir, 'imza.key');
  await run('minisign', ['-G', '-W', '-f', '-p', publicKeyFile, '-s', secretKeyFile]);
  return { publicKeyFile, secretKeyFile, pubkey: fs.readFileSync(publicKeyFile).toString('base64') };
}

// Signs `file` with the key and answers the manifest's `signature`: base64 of the signature file.
export async function signFile(key, file, { trustedComment = 'KIVO ZADUVA test release' } = {}) {
  const signatureFile = `${file}.minisig`;
  await run('minisign', ['-S', '-s', key.secretKeyFile, '-m', file, '-x', signatureFile, '-t', trustedComment]);
  return fs.readFileSync(signatureFile).toString('base64');
}

// Packs the files of `folder` (their names at the archive's root) into a tar.gz at `archive`, every
// entry with the modification time `mtime` (a Date) so that an installed copy is told apart by it.
export async function packArchive(folder, archive, { mtime }) {
  const names = fs.readdirSync(folder).sort();
  const seconds = Math.floor(mtime.getTime() / 1000);
  await run('tar', ['-czf', archive, '-C', folder, `--mtime=@${seconds}`, '--owner=0', '--group=0', ...names]);
  return fs.readFileSync(archive);
}

// A release of `program` as `version`: the program and its version file "SURUM" packed in `dir`
// with the modification time `mtime`, and signed with `key`. Answers the archive's bytes and its
// signature.
export async function signedRelease(dir, { program, version, mtime, key }) {
  const folder = path.join(dir, 'surum');
  fs.mkdirSync(folder);
  fs.copyFileSync(program, path.join(folder, path.basename(program)));
  fs.chmodSync(path.join(folder, path.basename(program)), 0o755);
  fs.writeFileSync(path.join(folder, 'SURUM'), `${version}\n`);
  const archive = path.join(dir, 'surum.tar.gz');
  const bytes = await packArchive(folder, archive, { mtime });
  return { bytes, signature: await signFile(key, archive) };
}

// The manifest of one release for this platform.
export function manifestFor({ version, notes = null, url, signature, pubDate = '2031-03-04T05:06:07Z' }) {
  return { version, notes, pub_date: pubDate, platforms: { [platformKey()]: { url, signature } } };
}

// Sends `body` in `parts` pieces `gapMs` apart, so that a download takes long enough to be watched.
async function sendSlowly(response, body, { parts, gapMs }) {
  const size = Math.ceil(body.length / parts);
  for (let at = 0; at < body.length; at += size) {
    if (response.destroyed) return;
    response.write(body.subarray(at, at + size));
    await sleep(gapMs);
  }
  response.end();
}

// An HTTPS server on a free loopback port. `routes` maps a path to what it answers:
//   {json}                      a JSON body
//   {body, parts?, gapMs?}      bytes, with their length announced, optionally sent slowly
//   {status}                    an empty answer with that status
// and any of them with `delayMs`, a wait before the answer begins. Routes may be replaced while
// the server runs (`server.routes[path] = …`). Every request is kept in `requests` as {method, path}.
export async function startUpdateServer({ cert, key }, routes = {}) {
  const requests = [];
  const state = { routes };
  const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, async (request, response) => {
    const url = new URL(request.url, 'https://127.0.0.1');
    requests.push({ method: request.method, path: url.pathname });
    const route = state.routes[url.pathname];
    if (route?.delayMs) await sleep(route.delayMs);
    if (response.destroyed) return;
    if (!route) {
      response.writeHead(404).end();
    } else if (route.json !== undefined) {
      const body = Buffer.from(JSON.stringify(route.json));
      response.writeHead(200, { 'content-type': 'application/json', 'content-length': body.length }).end(body);
    } else if (route.body !== undefined) {
      response.writeHead(200, { 'content-type': 'application/gzip', 'content-length': route.body.length });
      if (route.parts) sendSlowly(response, route.body, route);
      else response.end(route.body);
    } else {
      response.writeHead(route.status ?? 500).end();
    }
  });
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    requests,
    get routes() { return state.routes; },
    url: (pathname) => `https://127.0.0.1:${port}${pathname}`,
    requestsFor: (pathname) => requests.filter((r) => r.path === pathname).length,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
}

// The environment that points a test build's updater at the given endpoints, key and CA file.
export function updaterEnvironment({ endpoints, pubkey, caFile }) {
  return { KIVO_UPDATE_ENDPOINTS: endpoints.join(';'), KIVO_UPDATE_PUBKEY: pubkey, KIVO_UPDATE_CA_FILE: caFile };
}
