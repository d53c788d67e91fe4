// The panel's daily flows on a phone, the same in every engine: pairing, the dashboard, the phone
// list with its sheets, a purchase, the till, a collection, the warranty list, revocation and sign-out;
// markup in the shop's texts; and the first load from a cold profile.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitFor } from '../../desktop/lib/proc.mjs';
import { withPhone } from './phone-browser.mjs';
import { startShopServer } from './shop-server.mjs';
import {
  cards, choose, fieldValue, fill, go, kpis, screenState, settled, sheetText, tap, viewError, waitForScreen, waitForToast,
} from './page.mjs';

const INJECTED_MODEL = '<img src=x onerror=alert(1)>';
const INJECTED_NOTE = '</script><script>alert(2)</script>';

// Records alerts and content-policy reports from here on; the page keeps them until it reloads.
function watchPage(browser) {
  return browser.execute(() => {
    window.__alerts = [];
    window.__violations = [];
    window.alert = (m) => window.__alerts.push(String(m));
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
}

async function pairWith(browser, server, deviceName = '') {
  const pin = server.issuePin();
  await fill(browser, 'PIN', pin);
  await fill(browser, 'Bu cihazın adı', deviceName);
  await browser.$('#pairSubmit').click();
  return waitForScreen(browser, (s) => s.app && !s.pair, 'the shell after pairing');
}

export function panelSuite(engine) {
  test(`the panel's daily flows in ${engine}`, async (outer) => {
    // Each step builds on the one before: after a failure the rest are skipped, not failed again.
    let broken = false;
    let onFailure = async () => {};
    const t = {
      test: (name, body) => outer.test(name, { skip: broken && 'an earlier step failed' }, async () => {
        try {
          await body();
        } catch (error) {
          broken = true;
          await onFailure(name).catch(() => {});
          throw error;
        }
      }),
    };
    const server = await startShopServer({
      extraPhones: [{ id: 9, brand_id: 2, brand_name: 'Samsung', model_name: INJECTED_MODEL, storage_gb: 0, color: null, cosmetic_grade: null,
        battery_health: null, etiket_numarasi: null, imei1: '356938035643999', status: 'in_stock', total_cost: 0, warranty_until: null,
        notes: INJECTED_NOTE }],
    });
    server.shop.entries.unshift({ date: '2026-01-02 09:00:00', direction: 'out', method: 'transfer', amount: 1000, note: INJECTED_NOTE, phone_label: null });
    try {
      await withPhone(engine, 'flows', async (phone) => {
        const { browser } = phone;
        onFailure = (name) => phone.screenshot(`failure-${name.slice(0, 40).replace(/\W+/g, '-')}`);
        await t.test('opening the panel shows the pairing screen with the shop name', async () => {
          await browser.url(server.origin + '/');
          const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
          assert.equal(s.app, false);
          await waitFor(() => browser.$('#pairShop').getText().then((x) => x === 'Kivo Test Dükkanı'), { what: 'the shop name' });
          assert.equal(await browser.$('#deviceName').getValue(), 'Telefonum');
          await phone.screenshot('pairing');
        });

        await t.test('a short PIN is refused locally and nothing is sent', async () => {
          for (const pin of ['12345', '12a456']) {
            await fill(browser, 'PIN', pin);
            await browser.$('#pairSubmit').click();
            await waitForScreen(browser, (s) => s.pairMessage === 'PIN 6 haneli olmalıdır.', 'the PIN message');
          }
          assert.equal(server.apiRequests('POST', '/pair').length, 0);
          // Without an invite the server's refusal shows as it came.
          await fill(browser, 'PIN', '123456');
          await browser.$('#pairSubmit').click();
          await waitForScreen(browser, (s) => s.pairMessage === "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin.", 'the refusal');
        });

        await t.test('pairing with the issued PIN lands on the dashboard with the shop figures', async () => {
          const s = await pairWith(browser, server, '');
          assert.equal(s.hash, '#/pano');
          assert.equal(s.token.length, 43);
          assert.equal(s.deviceName, 'Telefonum');
          const [pair] = server.apiRequests('POST', '/pair');
          assert.deepEqual(pair.body, { pin: pair.body.pin, deviceName: 'Telefonum', platform: 'web' });
          assert.match(pair.contentType, /^application\/json; charset=utf-8$/i);
          await settled(browser);
          const figures = await kpis(browser);
          assert.equal(figures['Stokta'], '3 telefon');
          assert.equal(figures['Bugün satış'], '0');
          assert.equal(figures['Bu ay kâr'], '₺3.450');
          assert.equal(figures['Kasa (nakit)'], '₺4.750');
          assert.equal(await browser.execute(() => document.title), 'Pano · KIVO ZADUVA');
          assert.ok(server.requests.filter((r) => r.path === '/dashboard').every((r) => r.authorization === `Bearer ${s.token}`));
          await phone.screenshot('dashboard');
        });

        await t.test('the phone list filters, and shop texts with markup stay text', async () => {
          await watchPage(browser);
          await tap(browser, 'Telefonlar');
          await settled(browser);
          let list = await cards(browser);
          assert.deepEqual(list.map((c) => c.title), ['Apple iPhone 13', 'Samsung Galaxy S21', `Samsung ${INJECTED_MODEL}`]);
          assert.equal(list[0].sub, '128 GB · Mavi · İyi · Etiket A-101');
          assert.equal(list[2].sub, '356938035643999');
          assert.equal(await browser.execute(() => document.querySelectorAll('#view img').length), 0);
          await phone.screenshot('phones');

          await tap(browser, 'Tümü');
          await settled(browser);
          list = await cards(browser);
          assert.deepEqual(list.map((c) => c.value), ['Stokta', 'Stokta', 'Rezerve', 'Satıldı', 'Stokta']);
          assert.equal(server.requests.at(-1).query.tab, 'all');

          const search = await browser.$('#view input[type=search]');
          await search.setValue('galaxy');
          await waitFor(() => cards(browser).then((c) => c.length === 2), { what: 'the search to narrow the list' });
          assert.deepEqual(server.requests.at(-1).query, { tab: 'all', search: 'galaxy' });
          // A blank typed in place of the text: the trimmed search is empty again.
          await search.setValue(' ');
          await waitFor(() => cards(browser).then((c) => c.length === 5), { what: 'the whole list again' });
          assert.equal(server.requests.at(-1).query.search, undefined);
          await tap(browser, 'Stokta');
          await settled(browser);
          await waitFor(() => cards(browser).then((c) => c.length === 3), { what: 'the in-stock list' });
        });

        await t.test('editing a tag: another phone\'s tag is refused by the server, a new one saved', async () => {
          await tap(browser, 'Apple iPhone 13');
          await waitFor(() => sheetText(browser).then((x) => x.title === 'Apple iPhone 13'), { what: 'the phone sheet' });
          assert.match((await sheetText(browser)).body, /IMEI356938035643809/);
          await tap(browser, 'Etiket / IMEI düzenle');
          await fill(browser, 'Etiket numarası', 'A-102');
          await tap(browser, 'Kaydet');
          await waitFor(() => sheetText(browser).then((x) => x.problem === 'Etiket numarası "A-102" başka bir telefonda kullanılıyor.'),
            { what: 'the refusal in the error line' });
          const before = server.requests.length;
          await fill(browser, 'Etiket numarası', 'A-201');
          await tap(browser, 'Kaydet');
          await waitForToast(browser, 'Kaydedildi.');
          await settled(browser);
          const sent = server.requests.slice(before).filter((r) => r.method === 'PATCH');
          assert.deepEqual(sent.map((r) => [r.path, r.body]), [['/phones/1/tag', { tag: 'A-201' }]]);
          assert.equal((await cards(browser))[0].sub, '128 GB · Mavi · İyi · Etiket A-201');
        });

        await t.test('selling a phone by card', async () => {
          await tap(browser, 'Apple iPhone 13');
          await tap(browser, 'Sat');
          await waitFor(() => sheetText(browser).then((x) => x.title === 'Satış — Apple iPhone 13'), { what: 'the sale sheet' });
          await phone.screenshot('sale-sheet');
          await fill(browser, 'Satış fiyatı (₺)', '25.000');
          await fill(browser, 'Alınan tutar (₺)', '25.000,01');
          await tap(browser, 'Satışı kaydet');
          await waitFor(() => sheetText(browser).then((x) => x.problem === 'Alınan tutar satış fiyatından büyük olamaz.'), { what: 'the local check' });
          assert.equal(server.apiRequests('POST', '/sales').length, 0);
          await fill(browser, 'Alınan tutar (₺)', '');
          await choose(browser, 'Ödeme yöntemi', 'Kredi kartı');
          await fill(browser, 'Müşteri telefonu', '0532 111 22 33');
          await tap(browser, 'Satışı kaydet');
          await waitForToast(browser, 'Satış kaydedildi.');
          const [sale] = server.apiRequests('POST', '/sales');
          assert.deepEqual(sale.body, {
            phoneId: 1, price: 2500000, amountPaid: 2500000, paymentMethod: 'pos', paymentLabel: 'Kredi kartı',
            customerName: null, customerPhone: '0532 111 22 33', notes: null,
          });
          await settled(browser);
          assert.ok(!(await cards(browser)).some((c) => c.title === 'Apple iPhone 13'));
        });

        await t.test('recording a purchase: the server\'s refusal, then the phone list', async () => {
          await tap(browser, 'Alış');
          await settled(browser);
          await choose(browser, 'Marka', 'Samsung');
          await fill(browser, 'Model', 'Galaxy S23');
          await fill(browser, 'Alış fiyatı (₺)', '15.000');
          await fill(browser, 'Hafıza (GB)', '12a');
          await fill(browser, 'Pil sağlığı (%)', '150');
          await tap(browser, 'Alışı kaydet');
          await waitFor(() => viewError(browser).then((x) => x === 'Pil sagligi 1 ile 100 arasinda olmalidir.'), { what: 'the refusal' });
          await fill(browser, 'Pil sağlığı (%)', '95');
          await tap(browser, 'Alışı kaydet');
          await waitForToast(browser, 'Alış kaydedildi.');
          await waitForScreen(browser, (s) => s.hash === '#/telefonlar', 'the phone list');
          const body = server.apiRequests('POST', '/purchases').at(-1).body;
          assert.equal(body.brandId, 2);
          assert.equal(body.storageGb, null);
          assert.equal(body.batteryHealth, 95);
          assert.equal(body.cosmeticGrade, 'Sıfır');
          assert.equal(body.region, 'domestic');
          assert.equal(body.price, 1500000);
          await settled(browser);
          assert.ok((await cards(browser)).some((c) => c.title === 'Samsung Galaxy S23'));
        });

        await t.test('booking a manual till entry', async () => {
          await tap(browser, 'Kasa');
          await settled(browser);
          const titles = (await cards(browser)).map((c) => c.title);
          assert.equal(titles.at(-1), INJECTED_NOTE, 'a note with markup is shown as its text');
          await tap(browser, 'Elle hareket ekle');
          await fill(browser, 'Tutar (₺)', '350');
          await fill(browser, 'Kategori', ' Kira ');
          await tap(browser, 'Kaydet');
          await waitForToast(browser, 'Kasa hareketi eklendi.');
          assert.deepEqual(server.apiRequests('POST', '/till/manual')[0].body,
            { direction: 'out', method: 'cash', amount: 35000, category: 'Kira', description: null });
          await settled(browser);
          const top = (await cards(browser))[0];
          assert.equal(top.title, 'Kira');
          assert.equal(top.value.replace(/\u00a0/g, ' '), '−₺350');
          assert.match(top.valueClass, /\bneg\b/);
        });

        await t.test('collecting a pending payment', async () => {
          await tap(browser, 'Tahsilat');
          await settled(browser);
          await tap(browser, 'Ayşe Demir');
          assert.equal(await fieldValue(browser, 'Tahsil edilen tutar (₺)'), '1250,5');
          await fill(browser, 'Tahsil edilen tutar (₺)', '1250,51');
          await tap(browser, 'Tahsilatı kaydet');
          await waitFor(() => sheetText(browser).then((x) => x.problem === 'Kalan tutardan fazla tahsilat girilemez.'), { what: 'the local check' });
          await fill(browser, 'Tahsil edilen tutar (₺)', '1250,5');
          await tap(browser, 'Tahsilatı kaydet');
          await waitForToast(browser, 'Tahsilat kaydedildi.');
          assert.deepEqual(server.apiRequests('POST', '/payments').map((r) => r.body), [{ saleId: 50, amount: 125050 }]);
          await settled(browser);
          assert.match(await browser.$('#view').getText(), /Bekleyen tahsilat yok\./);
        });

        await t.test('the warranty list, reached from the dashboard', async () => {
          await tap(browser, 'Pano');
          await settled(browser);
          await tap(browser, 'Garanti takibi');
          await waitForScreen(browser, (s) => s.hash === '#/garanti', 'the warranty view');
          await settled(browser);
          const list = await cards(browser);
          assert.deepEqual(list.map((c) => c.title), ['Samsung Galaxy S21']);
          assert.match(list[0].value, /^(89|90) gün$/);
          assert.doesNotMatch(list[0].valueClass, /\bneg\b/);
          const tabs = await browser.execute(() => [...document.querySelectorAll('.tabbar a[aria-current]')].length);
          assert.equal(tabs, 0, 'no tab is marked for the warranty list');
        });

        await t.test('nothing injected ran and the content policy reported nothing', async () => {
          const seen = await browser.execute(() => ({ alerts: window.__alerts, violations: window.__violations }));
          assert.deepEqual(seen, { alerts: [], violations: [] });
        });

        await t.test('revoking the device on the desktop signs the panel out at the next action', async () => {
          server.revokeAll();
          await browser.$('#refreshBtn').click();
          const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
          assert.equal(s.pairMessage, 'Oturum geçersiz. Yeniden eşleştirin.');
          assert.equal(s.token, null);
        });

        await t.test('signing out from the settings', async () => {
          await pairWith(browser, server, 'Tezgah');
          await browser.$('#viewTitle').doubleClick();
          await waitForScreen(browser, (s) => s.title === 'Ayarlar', 'the settings view');
          await tap(browser, 'Bu cihazın bağlantısını kes');
          await waitFor(() => browser.getAlertText().then(() => true, () => false), { what: 'the confirmation' });
          assert.equal(await browser.getAlertText(), 'Bağlantı kesilsin mi? Yeniden bağlanmak için bilgisayardan yeni PIN almanız gerekir.');
          await browser.acceptAlert();
          const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
          assert.deepEqual([s.pairMessage, s.token, s.deviceName], ['', null, 'Tezgah']);
          assert.equal(await browser.$('#deviceName').getValue(), 'Tezgah');
        });
      });
    } finally {
      await server.stop();
    }
  });
}
