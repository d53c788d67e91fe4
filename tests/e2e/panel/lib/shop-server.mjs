// A loopback HTTPS server (HTTP/2 with HTTP/1.1 fallback) for the panel's browser suite: it serves
// the five files of panel/ exactly as they are compiled into the program, with the program's content
// policy and headers, and answers the /api/v1 routes the panel calls from an in-memory shop. The
// replies have the field names and the refusal texts of the program's API, so a flow that works
// here sends the same requests the program answers. Every request is recorded for the assertions.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http2 from 'node:http2';
import os from 'node:os';
import path from 'node:path';
import { makeTestCertificate } from '../../desktop/lib/update-server.mjs';

const PANEL_DIR = path.resolve(import.meta.dirname, '..', '..', '..', '..', 'panel');

// The program's policy for the panel files: nothing inline, nothing from elsewhere.
export const PANEL_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; " +
  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const FILES = {
  '/': ['index.html', 'text/html; charset=utf-8', 'no-cache'],
  '/panel.css': ['panel.css', 'text/css; charset=utf-8', 'no-cache'],
  '/panel.js': ['panel.js', 'text/javascript; charset=utf-8', 'no-cache'],
  '/manifest.webmanifest': ['manifest.webmanifest', 'application/manifest+json; charset=utf-8', 'max-age=3600'],
  '/panel-icon.svg': ['panel-icon.svg', 'image/svg+xml; charset=utf-8', 'max-age=86400'],
};

const PAIR_REFUSALS = {
  none: "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin.",
  wrong: 'PIN hatali.',
};

function localDateTime(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

function dayOffset(days) {
  const date = new Date(Date.now() + days * 86400000);
  return date.toISOString().slice(0, 10);
}

// The shop every test starts from; `extraPhones` adds rows (for instance the injection fixture).
export function sampleShop({ extraPhones = [] } = {}) {
  const phones = [
    { id: 1, brand_id: 1, brand_name: 'Apple', model_name: 'iPhone 13', storage_gb: 128, color: 'Mavi', cosmetic_grade: 'İyi',
      battery_health: 88, etiket_numarasi: 'A-101', imei1: '356938035643809', status: 'in_stock', total_cost: 1800000,
      warranty_until: dayOffset(10), notes: null },
    { id: 2, brand_id: 2, brand_name: 'Samsung', model_name: 'Galaxy S21', storage_gb: 256, color: 'Siyah', cosmetic_grade: 'Normal',
      battery_health: 91, etiket_numarasi: 'A-102', imei1: '356938035643817', status: 'in_stock', total_cost: 1200000,
      warranty_until: dayOffset(90), notes: null },
    { id: 3, brand_id: 1, brand_name: 'Apple', model_name: 'iPhone 11', storage_gb: 64, color: 'Beyaz', cosmetic_grade: 'Temiz Kullanılmış',
      battery_health: 79, etiket_numarasi: null, imei1: '356938035643825', status: 'reserved', total_cost: 900000,
      warranty_until: null, notes: null },
    { id: 4, brand_id: 2, brand_name: 'Samsung', model_name: 'Galaxy A52', storage_gb: 128, color: 'Mor', cosmetic_grade: 'İyi',
      battery_health: 85, etiket_numarasi: 'A-104', imei1: '356938035643833', status: 'sold', total_cost: 700000,
      warranty_until: null, notes: null },
    ...extraPhones,
  ];
  const now = Date.now();
  const entries = [
    { date: localDateTime(new Date(now - 3 * 86400000)), direction: 'in', method: 'cash', amount: 500000, note: 'Açılış', phone_label: null },
    { date: localDateTime(new Date(now - 3600000)), direction: 'out', method: 'cash', amount: 25000, note: 'Kargo', phone_label: null },
  ];
  const pending = [
    { id: 50, customer_name: 'Ayşe Demir', label: 'Apple iPhone 12', price: 2500000, amount_paid: 2374950, remaining: 125050 },
  ];
  return {
    shopName: 'Kivo Test Dükkanı',
    brands: [{ id: 1, name: 'Apple' }, { id: 2, name: 'Samsung' }],
    phones, entries, pending, sales: [], purchases: [],
  };
}

function tabMatches(tab, status) {
  if (tab === 'all') return true;
  return status === (tab || 'in_stock');
}

function phoneLabel(phone) {
  return `${phone.brand_name} ${phone.model_name}`.trim();
}

class ApiRefusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export class ShopServer {
  constructor(shop) {
    this.shop = shop;
    this.requests = [];
    this.invite = null;
    this.devices = new Map();
    // False: the API's connections are dropped, as when the program on the computer is closed.
    this.apiReachable = true;
    // Every answer with the bytes of its body, in the order sent: the first-load figures.
    this.sent = [];
    // API path → milliseconds its answer is held back, for a slow computer.
    this.delays = {};
  }

  // A device paired earlier, as if its token had been kept by the browser.
  pairedToken(deviceName = 'Telefonum', platform = 'web') {
    const token = crypto.randomBytes(32).toString('base64url');
    this.devices.set(token, { name: deviceName, platform });
    return token;
  }

  // The desktop's "Yeni cihaz ekle": one pending six-digit PIN.
  issuePin() {
    this.invite = String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');
    return this.invite;
  }

  // The desktop's "Erişimi kes" for every paired device.
  revokeAll() {
    this.devices.clear();
  }

  apiRequests(method, pathPrefix) {
    return this.requests.filter((r) => r.method === method && r.path.startsWith(pathPrefix));
  }

  async start() {
    this.dir = fs.mkdtempSync(path.join(process.env.KIVO_E2E_RUN_DIR || os.tmpdir(), 'panel-server-'));
    const { cert, key } = await makeTestCertificate(this.dir);
    this.server = http2.createSecureServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key), allowHTTP1: true });
    this.server.on('request', (request, response) => this.handle(request, response));
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = `https://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  async stop() {
    if (!this.server) return;
    await new Promise((resolve) => {
      this.server.close(resolve);
      // Browsers keep HTTP/2 sessions open; close them so close() can finish.
      for (const session of this.sessions ?? []) session.destroy();
    });
    fs.rmSync(this.dir, { recursive: true, force: true });
  }

  handle(request, response) {
    if (!this.sessions) this.sessions = new Set();
    if (request.stream?.session) this.sessions.add(request.stream.session);
    const url = new URL(request.url, this.origin);
    const file = FILES[url.pathname];
    if (file) {
      response.writeHead(200, {
        'content-type': file[1],
        'cache-control': file[2],
        'content-security-policy': PANEL_POLICY,
        'x-content-type-options': 'nosniff',
        'x-frame-options': 'DENY',
        'referrer-policy': 'no-referrer',
      });
      const body = fs.readFileSync(path.join(PANEL_DIR, file[0]));
      this.sent.push({ path: url.pathname, bytes: body.length, protocol: request.httpVersion });
      response.end(body);
      return;
    }
    if (!url.pathname.startsWith('/api/v1/')) {
      response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
      response.end('Bulunamadi');
      return;
    }
    if (!this.apiReachable) {
      request.stream?.session?.destroy();
      request.socket?.destroy();
      return;
    }
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const record = {
        method: request.method,
        path: url.pathname.slice('/api/v1'.length),
        query: Object.fromEntries(url.searchParams),
        body: text ? JSON.parse(text) : null,
        authorization: request.headers.authorization ?? null,
        contentType: request.headers['content-type'] ?? null,
      };
      this.requests.push(record);
      let status = 200;
      let reply;
      try {
        reply = this.answer(record);
      } catch (error) {
        if (!(error instanceof ApiRefusal)) throw error;
        status = error.status;
        reply = { error: error.message };
      }
      const replyText = Buffer.from(JSON.stringify(reply ?? null));
      this.sent.push({ path: url.pathname, bytes: replyText.length, protocol: request.httpVersion });
      setTimeout(() => {
        response.writeHead(status, { 'content-type': 'application/json' });
        response.end(replyText);
      }, this.delays[record.path] ?? 0);
    });
  }

  device(record) {
    const match = /^Bearer (.+)$/.exec(record.authorization || '');
    if (!match || !this.devices.has(match[1])) throw new ApiRefusal(401, 'Yetkisiz.');
    return this.devices.get(match[1]);
  }

  phone(id) {
    const phone = this.shop.phones.find((p) => p.id === id);
    if (!phone) throw new ApiRefusal(404, 'Telefon bulunamadi.');
    return phone;
  }

  answer(record) {
    const { method, path: route, body } = record;
    if (method === 'GET' && route === '/info') return { shopName: this.shop.shopName };
    if (method === 'POST' && route === '/pair') return this.pair(body);
    this.device(record);
    const id = Number((/^\/phones\/(\d+)/.exec(route) || [])[1]);
    const s = this.shop;
    if (method === 'GET' && route === '/ping') return { ok: true };
    if (method === 'GET' && route === '/dashboard') {
      return {
        today_sales_count: s.sales.length,
        today_sales_total: s.sales.reduce((sum, sale) => sum + sale.price, 0),
        month_profit: 345000,
        cash_balance: this.cashBalance(),
        stock_count: s.phones.filter((p) => p.status === 'in_stock').length,
      };
    }
    if (method === 'GET' && route === '/phones') {
      const search = (record.query.search || '').toLocaleLowerCase('tr-TR');
      return s.phones
        .filter((p) => tabMatches(record.query.tab, p.status))
        .filter((p) => !search || [p.model_name, p.imei1, p.color].some((v) => (v || '').toLocaleLowerCase('tr-TR').includes(search)))
        .map(({ id: rowId, brand_name, model_name, storage_gb, color, cosmetic_grade, etiket_numarasi, imei1, status }) => ({
          id: rowId, brand_name, model_name, storage_gb, color, cosmetic_grade, etiket_numarasi, imei1, status,
        }));
    }
    if (method === 'GET' && /^\/phones\/\d+$/.test(route)) return { ...this.phone(id) };
    if (method === 'PATCH' && /^\/phones\/\d+\/tag$/.test(route)) {
      const phone = this.phone(id);
      const tag = body.tag;
      if (tag && s.phones.some((p) => p.id !== id && p.etiket_numarasi === tag)) {
        throw new ApiRefusal(400, `Etiket numarası "${tag}" başka bir telefonda kullanılıyor.`);
      }
      phone.etiket_numarasi = tag;
      return { ok: true };
    }
    if (method === 'PATCH' && /^\/phones\/\d+\/imei$/.test(route)) {
      const phone = this.phone(id);
      if (body.imei1 && s.phones.some((p) => p.id !== id && p.imei1 === body.imei1)) {
        throw new ApiRefusal(400, `IMEI "${body.imei1}" başka bir telefonda kayıtlı.`);
      }
      phone.imei1 = body.imei1;
      return { ok: true };
    }
    if (method === 'POST' && route === '/sales') return this.sell(body);
    if (method === 'GET' && route === '/brands') return s.brands;
    if (method === 'POST' && route === '/purchases') return this.buy(body);
    if (method === 'GET' && route === '/till/summary') {
      const today = localDateTime(new Date()).slice(0, 10);
      const sum = (dir, prefix) => s.entries.filter((e) => e.direction === dir && e.date.startsWith(prefix)).reduce((a, e) => a + e.amount, 0);
      return {
        cash_balance: this.cashBalance(),
        today_income: sum('in', today), today_expense: sum('out', today),
        month_income: sum('in', today.slice(0, 7)), month_expense: sum('out', today.slice(0, 7)),
      };
    }
    if (method === 'GET' && route === '/till/entries') return s.entries;
    if (method === 'POST' && route === '/till/manual') {
      if (!(body.amount >= 1)) throw new ApiRefusal(400, 'Tutar sifirdan buyuk olmalidir.');
      if (!String(body.category || '').trim()) throw new ApiRefusal(400, 'Masraf adi zorunludur.');
      s.entries.push({ date: localDateTime(new Date()), direction: body.direction, method: body.method, amount: body.amount,
        note: body.description ? `${body.category}: ${body.description}` : body.category, phone_label: null });
      return { ok: true };
    }
    if (method === 'GET' && route === '/pending-payments') return s.pending.filter((row) => row.remaining > 0);
    if (method === 'POST' && route === '/payments') {
      const row = s.pending.find((r) => r.id === body.saleId);
      if (!row) throw new ApiRefusal(404, 'Satis bulunamadi.');
      if (!(body.amount >= 1) || body.amount > row.remaining) throw new ApiRefusal(400, 'Tahsilat tutari gecersiz.');
      row.amount_paid += body.amount;
      row.remaining -= body.amount;
      s.entries.push({ date: localDateTime(new Date()), direction: 'in', method: 'cash', amount: body.amount, note: null, phone_label: row.label });
      return { ok: true };
    }
    if (method === 'GET' && route === '/warranty') {
      const today = new Date().toISOString().slice(0, 10);
      return s.phones
        .filter((p) => p.status !== 'sold' && p.warranty_until && p.warranty_until >= today)
        .sort((a, b) => a.warranty_until.localeCompare(b.warranty_until))
        .map((p) => ({ id: p.id, label: phoneLabel(p), imei1: p.imei1, warranty_until: p.warranty_until }));
    }
    throw new ApiRefusal(404, 'Bulunamadi.');
  }

  pair(body) {
    if (!this.invite) throw new ApiRefusal(403, PAIR_REFUSALS.none);
    if (body.pin !== this.invite) throw new ApiRefusal(403, PAIR_REFUSALS.wrong);
    this.invite = null;
    return { token: this.pairedToken(body.deviceName, body.platform) };
  }

  sell(body) {
    const phone = this.phone(body.phoneId);
    if (phone.status !== 'in_stock' && phone.status !== 'reserved') throw new ApiRefusal(400, 'Bu telefon satilamaz.');
    if (body.amountPaid === 0) throw new ApiRefusal(400, 'Tutar sifirdan buyuk olmalidir.');
    if (body.paymentMethod === 'pos' && body.amountPaid !== body.price) throw new ApiRefusal(400, 'Kartla kismi odeme alinamaz.');
    phone.status = 'sold';
    this.shop.sales.push(body);
    this.shop.entries.push({ date: localDateTime(new Date()), direction: 'in', method: body.paymentMethod, amount: body.amountPaid,
      note: null, phone_label: phoneLabel(phone) });
    return { saleId: this.shop.sales.length };
  }

  buy(body) {
    const brand = this.shop.brands.find((b) => b.id === body.brandId);
    if (!brand) throw new ApiRefusal(400, 'Marka bulunamadi.');
    if (body.batteryHealth !== null && !(body.batteryHealth >= 1 && body.batteryHealth <= 100)) {
      throw new ApiRefusal(400, 'Pil sagligi 1 ile 100 arasinda olmalidir.');
    }
    const id = Math.max(...this.shop.phones.map((p) => p.id)) + 1;
    this.shop.phones.push({ id, brand_id: brand.id, brand_name: brand.name, model_name: body.model, storage_gb: body.storageGb,
      color: body.color, cosmetic_grade: body.cosmeticGrade, battery_health: body.batteryHealth, etiket_numarasi: body.etiketNumarasi,
      imei1: body.imei, status: 'in_stock', total_cost: body.price, warranty_until: null, notes: body.notes });
    this.shop.purchases.push(body);
    this.shop.entries.push({ date: localDateTime(new Date()), direction: 'out', method: body.paymentMethod, amount: body.price,
      note: null, phone_label: `${brand.name} ${body.model}` });
    return { phoneId: id };
  }

  cashBalance() {
    return this.shop.entries.filter((e) => e.method === 'cash').reduce((a, e) => a + (e.direction === 'in' ? e.amount : -e.amount), 0);
  }
}

export async function startShopServer(options) {
  return new ShopServer(sampleShop(options)).start();
}
