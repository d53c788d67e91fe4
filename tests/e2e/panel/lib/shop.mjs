// The shop the panel's browser talks to: the real application started as the desktop suite starts
// it, its mobile access server switched on at a free loopback port through the window's own
// bridge, and a small stock recorded through the desk's own purchase and sale commands. PINs are
// issued and devices revoked with the desktop's commands; what the panel wrote is read back from
// the shop database through the SQL bridge.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http2 from 'node:http2';
import os from 'node:os';
import path from 'node:path';
import { startApp } from '../../desktop/lib/app.mjs';
import { homeWithShop } from '../../desktop/lib/frame.mjs';
import { freeLoopbackPort } from '../../desktop/lib/proc.mjs';
import { execute, loadShopDatabase, select, selectOne } from '../../desktop/lib/shop-db.mjs';
import { purchaseArgs } from '../../desktop/lib/stock.mjs';

// The panel's files in panel/, by the path the server serves each at, with its content type: the
// five of the page, then the modules panel.js imports, each at its path under panel/.
export const PANEL_DIR = path.resolve(import.meta.dirname, '..', '..', '..', '..', 'panel');
export const PANEL_FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/panel.css': ['panel.css', 'text/css; charset=utf-8'],
  '/panel.js': ['panel.js', 'text/javascript; charset=utf-8'],
  '/manifest.webmanifest': ['manifest.webmanifest', 'application/manifest+json'],
  '/panel-icon.svg': ['panel-icon.svg', 'image/svg+xml'],
};
for (const file of fs.readdirSync(path.join(PANEL_DIR, 'js'), { recursive: true }).filter((f) => f.endsWith('.js')).sort()) {
  const name = `js/${file.split(path.sep).join('/')}`;
  PANEL_FILES[`/${name}`] = [name, 'text/javascript; charset=utf-8'];
}

// An HTTPS server on 127.0.0.1:`port` (a certificate of its own, which the test browsers take as
// they take the program's) that serves the files of panel/ and drops every other request's
// connection, as a computer that has gone away would. close() ends it and every connection.
async function pageOnlyServer(port) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-stand-in-'));
  const [key, cert] = [path.join(dir, 'key.pem'), path.join(dir, 'cert.pem')];
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
  const server = http2.createSecureServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert), allowHTTP1: true });
  fs.rmSync(dir, { recursive: true, force: true });
  const sockets = new Set();
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('request', (request, response) => {
    const file = PANEL_FILES[new URL(request.url, 'https://x').pathname];
    if (!file) {
      if (request.stream) request.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
      else request.socket.destroy();
      return;
    }
    response.writeHead(200, { 'content-type': file[1], 'cache-control': 'no-cache' });
    response.end(fs.readFileSync(path.join(PANEL_DIR, file[0])));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    close: () => new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    }),
  };
}

export const SHOP_NAME = 'Kivo Test Dükkanı';
export const INJECTED_MODEL = '<img src=x onerror=alert(1)>';
export const INJECTED_NOTE = '</script><script>alert(2)</script>';

// The stock every suite starts from. The reserved phone shows in the "all" tab only; the sold one
// leaves a part-paid sale behind for the collection page.
const PHONES = {
  iphone13: { brandName: 'Apple', model: 'iPhone 13', storageGb: 128, color: 'Mavi', cosmeticGrade: 'İyi', batteryHealth: 88,
    etiketNumarasi: 'A-101', imei: '356938035643809', price: 1_800_000, warrantyDays: 10 },
  galaxyS21: { brandName: 'Samsung', model: 'Galaxy S21', storageGb: 256, color: 'Siyah', cosmeticGrade: 'Normal', batteryHealth: 91,
    etiketNumarasi: 'A-102', imei: '356938035643817', price: 1_200_000, warrantyDays: 90 },
  iphone11: { brandName: 'Apple', model: 'iPhone 11', storageGb: 64, color: 'Beyaz', cosmeticGrade: 'Temiz Kullanılmış', batteryHealth: 79,
    imei: '356938035643825', price: 900_000 },
  galaxyA52: { brandName: 'Samsung', model: 'Galaxy A52', storageGb: 128, color: 'Mor', cosmeticGrade: 'İyi', batteryHealth: 85,
    etiketNumarasi: 'A-104', imei: '356938035643833', price: 700_000 },
  injected: { brandName: 'Samsung', model: INJECTED_MODEL, storageGb: null, color: null, cosmeticGrade: 'İyi', batteryHealth: null,
    imei: '356938035643999', notes: INJECTED_NOTE, price: 100_000 },
};

// The sale of the Galaxy A52 that is still owed: 25.000 ₺ of which 1.250,50 ₺ remains.
export const PENDING = { customer: 'Ayşe Demir', price: 2_500_000, paid: 2_374_950 };

export class Shop {
  constructor(app, db, port) {
    this.app = app;
    this.db = db;
    this.port = port;
    this.origin = `https://127.0.0.1:${port}`;
    this.ids = {};
  }

  select(query, values) {
    return select(this.app, this.db, query, values);
  }

  selectOne(query, values) {
    return selectOne(this.app, this.db, query, values);
  }

  async seed() {
    for (const [key, { warrantyDays, ...phone }] of Object.entries(PHONES)) {
      const [{ until }] = await this.select("SELECT date('now','localtime', $1) AS until", [`+${warrantyDays ?? 0} days`]);
      this.ids[key] = await this.app.invoke('save_purchase', {
        args: purchaseArgs({ ...phone, warrantyUntil: warrantyDays ? until : null }),
      });
    }
    await execute(this.app, this.db, "UPDATE phones SET status = 'reserved' WHERE id = $1", [this.ids.iphone11]);
    this.pendingSaleId = await this.app.invoke('save_sale', {
      args: {
        phoneId: this.ids.galaxyA52, price: PENDING.price, amountPaid: PENDING.paid, paymentMethod: 'cash', paymentLabel: 'Nakit',
        customerName: PENDING.customer, customerPhone: null, notes: null, commissionType: null, commissionValue: null,
      },
    });
    // The opening cash, and a till note with markup in it, both from earlier days.
    await execute(this.app, this.db, "INSERT INTO till_entries (date, direction, method, amount, ref_type, note) VALUES "
      + "(datetime('now','localtime','-3 days'), 'in', 'cash', 10000000, 'manual', '[Açılış]'), "
      + "(datetime('now','localtime','-2 days'), 'out', 'transfer', 1000, 'manual', $1)", [INJECTED_NOTE]);
  }

  // The dashboard's figures as the shop database holds them, counted here from the rows.
  async figures() {
    return this.selectOne(`SELECT
      (SELECT COUNT(*) FROM phones WHERE status = 'in_stock' AND deleted_at IS NULL) AS stock,
      (SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL AND date(date) = date('now','localtime')) AS todaySales,
      (SELECT COALESCE(SUM(price), 0) FROM sales WHERE deleted_at IS NULL AND date(date) = date('now','localtime')) AS todayTotal,
      (SELECT COALESCE(SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END), 0) FROM till_entries WHERE method = 'cash') AS cash,
      (SELECT COALESCE(SUM(net_profit), 0) FROM v_phone_profit
        WHERE strftime('%Y-%m', sale_date) = strftime('%Y-%m', 'now', 'localtime')) AS monthProfit`);
  }

  // The desktop's "Yeni cihaz ekle": the PIN its dialog shows.
  async issuePin() {
    return (await this.app.invoke('server_new_pairing')).pin;
  }

  // A device paired through the real route, as a phone that kept its token from an earlier visit.
  async pairedToken(deviceName = 'Telefonum') {
    const pin = await this.issuePin();
    const reply = await this.request('POST', '/api/v1/pair', { body: { pin, deviceName, platform: 'web' } });
    if (reply.status !== 200) throw new Error(`pairing failed: ${reply.status} ${reply.text}`);
    return JSON.parse(reply.text).token;
  }

  // The desktop's "Erişimi kes" for every paired device.
  async revokeAll() {
    for (const device of await this.app.invoke('server_list_devices')) {
      await this.app.invoke('server_revoke_device', { deviceId: device.id });
    }
  }

  startServer() {
    return this.app.invoke('server_start', { port: this.port });
  }

  // The computer away while the phone opens the panel: the server is off, and on its address a
  // stand-in hands out only the panel's own files, as the phone's browser kept them, and cuts every
  // API request off unanswered. Then the stand-in goes and the real server is back.
  async whileOnlyThePageLoads(body) {
    await this.app.invoke('server_stop');
    const standIn = await pageOnlyServer(this.port);
    try {
      return await body();
    } finally {
      await standIn.close();
      await this.startServer();
    }
  }

  // The computer gone while `body` runs (its server switched off, every connection closed), then
  // back at the same address with the same certificate.
  async whileServerStopped(body) {
    await this.app.invoke('server_stop');
    try {
      return await body();
    } finally {
      await this.startServer();
    }
  }

  // What the phone's browser wrote, as the audit log names it: [action, device] from the oldest.
  async audit() {
    const rows = await this.app.invoke('server_audit_log', { limit: 500 });
    return rows.reverse().map((r) => [r.action, r.device_name]);
  }

  // One request over HTTP/2 to the server, answering the status, the text and the bytes that came:
  // the header block as HPACK decoded it plus the body as sent.
  request(method, path, { body, token } = {}) {
    return new Promise((resolve, reject) => {
      const session = http2.connect(this.origin, { rejectUnauthorized: false });
      session.on('error', reject);
      const headers = { ':method': method, ':path': path };
      if (token) headers.authorization = `Bearer ${token}`;
      if (body !== undefined) headers['content-type'] = 'application/json; charset=utf-8';
      const stream = session.request(headers);
      const chunks = [];
      let status = 0;
      let headerBytes = 0;
      stream.on('response', (h) => {
        status = h[':status'];
        headerBytes = Object.entries(h).reduce((sum, [k, v]) => sum + k.length + String(v).length, 0);
      });
      stream.on('data', (c) => chunks.push(c));
      stream.on('end', () => {
        session.close();
        const data = Buffer.concat(chunks);
        resolve({ status, text: data.toString('utf8'), bodyBytes: data.length, headerBytes });
      });
      stream.on('error', (e) => { session.destroy(); reject(e); });
      stream.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }
}

// Starts the application with a shop of its own, switches its server on and records the stock;
// `body(shop)` runs against it and the application is always stopped.
export async function withShop(name, body) {
  const app = await startApp({ name, home: homeWithShop(name, { companyName: SHOP_NAME }) });
  try {
    await app.waitForPage();
    const db = await loadShopDatabase(app);
    const port = await freeLoopbackPort();
    const shop = new Shop(app, db, port);
    await shop.startServer();
    await shop.seed();
    return await body(shop);
  } catch (error) {
    error.message += `\n--- application output (tail) ---\n${app.stdout().slice(-4000)}`;
    throw error;
  } finally {
    await app.stop();
  }
}
