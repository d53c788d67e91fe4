// The panel's daily flows on a phone against the program's own server, the same in every engine:
// pairing with a PIN the desktop issued, the dashboard, the phone list with its sheets, a purchase,
// the till, a collection, the warranty list, revocation from the desktop and sign-out; markup in
// the shop's texts. Every write is read back from the shop database.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitFor } from '../../desktop/lib/proc.mjs';
import { withPhone } from './phone-browser.mjs';
import { INJECTED_MODEL, INJECTED_NOTE, PENDING, SHOP_NAME, withShop } from './shop.mjs';
import {
  cards, choose, fetches, fieldValue, fill, kpis, settled, sheetText, tap, viewError, waitForScreen, waitForToast, watchFetch,
} from './page.mjs';

// The panel's own formatter, from the very file the server embeds: the figures compared are the
// database's, written the way the panel writes money.
import { money } from '../../../../panel/js/format.js';

const NO_INVITE = "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin.";

// Records alerts and content-policy reports from here on; the page keeps them until it reloads.
function watchPage(browser) {
  return browser.execute(() => {
    window.__alerts = [];
    window.__violations = [];
    window.alert = (m) => window.__alerts.push(String(m));
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
}

async function pairWith(browser, shop, deviceName = '') {
  const pin = await shop.issuePin();
  await fill(browser, 'PIN', pin);
  await fill(browser, 'Bu cihazın adı', deviceName);
  await browser.$('#pairSubmit').click();
  return waitForScreen(browser, (s) => s.app && !s.pair, 'the shell after pairing');
}

const fetchesOf = async (browser, method, path) => (await fetches(browser)).filter((f) => f.method === method && f.path === path);

export function panelSuite(engine) {
  test(`the panel's daily flows in ${engine}`, { timeout: 300_000 }, async (outer) => {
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
    await withShop(`panel-${engine}-flows`, (shop) => withPhone(engine, 'flows', async (phone) => {
      const { browser } = phone;
      const { ids } = shop;
      onFailure = (name) => phone.screenshot(`failure-${name.slice(0, 40).replace(/\W+/g, '-')}`);

      await t.test('opening the panel shows the pairing screen with the shop name', async () => {
        await browser.url(`${shop.origin}/`);
        const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
        assert.equal(s.app, false);
        await waitFor(() => browser.$('#pairShop').getText().then((x) => x === SHOP_NAME), { what: 'the shop name' });
        assert.equal(await browser.$('#deviceName').getValue(), 'Telefonum');
        await phone.screenshot('pairing');
      });

      await t.test('a malformed PIN is refused locally; the server\'s refusals show as they came', async () => {
        await watchFetch(browser);
        for (const pin of ['12345', '12a456']) {
          await fill(browser, 'PIN', pin);
          await browser.$('#pairSubmit').click();
          await waitForScreen(browser, (s) => s.pairMessage === 'PIN 6 haneli olmalıdır.', 'the PIN message');
        }
        assert.deepEqual(await fetchesOf(browser, 'POST', '/pair'), []);
        await fill(browser, 'PIN', '123456');
        await browser.$('#pairSubmit').click();
        await waitForScreen(browser, (s) => s.pairMessage === NO_INVITE, 'the refusal without an invite');
        const pin = await shop.issuePin();
        await fill(browser, 'PIN', pin.slice(0, 5) + String((Number(pin[5]) + 1) % 10));
        await browser.$('#pairSubmit').click();
        await waitForScreen(browser, (s) => s.pairMessage === 'PIN hatali.', 'the wrong PIN\'s refusal');
        assert.deepEqual(await shop.app.invoke('server_list_devices'), []);
      });

      await t.test('pairing with the issued PIN lands on the dashboard with the shop\'s figures', async () => {
        const s = await pairWith(browser, shop, '');
        assert.equal(s.hash, '#/pano');
        assert.match(s.token, /^[A-Za-z0-9_-]{43}$/);
        assert.equal(s.deviceName, 'Telefonum');
        const devices = await shop.app.invoke('server_list_devices');
        assert.deepEqual(devices.map((d) => [d.name, d.platform]), [['Telefonum', 'web']]);
        await settled(browser);
        const held = await shop.figures();
        assert.ok(held.stock === 3 && held.todaySales === 1 && held.monthProfit !== 0, JSON.stringify(held));
        assert.deepEqual(await kpis(browser), {
          'Bugün satış': String(held.todaySales),
          'Bugün ciro': money(held.todayTotal),
          'Bu ay kâr': money(held.monthProfit),
          'Kasa (nakit)': money(held.cash),
          Stokta: `${held.stock} telefon`,
        });
        assert.equal(await browser.execute(() => document.title), 'Pano · KIVO ZADUVA');
        await phone.screenshot('dashboard');
      });

      await t.test('the phone list filters, and shop texts with markup stay text', async () => {
        await watchPage(browser);
        await watchFetch(browser);
        await tap(browser, 'Telefonlar');
        await settled(browser);
        let list = await cards(browser);
        // The newest first; the reserved phone is in its own tab, the sold one in none.
        assert.deepEqual(list.map((c) => c.title), [`Samsung ${INJECTED_MODEL}`, 'Samsung Galaxy S21', 'Apple iPhone 13']);
        assert.equal(list[2].sub, '128 GB · Mavi · İyi · Etiket A-101');
        assert.equal(await browser.execute(() => document.querySelectorAll('#view img').length), 0);
        await phone.screenshot('phones');

        await tap(browser, 'Tümü');
        await settled(browser);
        list = await cards(browser);
        assert.deepEqual(list.map((c) => [c.title, c.value]), [
          [`Samsung ${INJECTED_MODEL}`, 'Stokta'], ['Apple iPhone 11', 'Rezerve'], ['Samsung Galaxy S21', 'Stokta'], ['Apple iPhone 13', 'Stokta'],
        ]);
        assert.deepEqual((await fetchesOf(browser, 'GET', '/phones')).at(-1).query, { tab: 'all' });

        const search = await browser.$('#view input[type=search]');
        await search.setValue('iphone');
        await waitFor(() => cards(browser).then((c) => c.length === 2), { what: 'the search to narrow the list' });
        assert.deepEqual((await cards(browser)).map((c) => c.title), ['Apple iPhone 11', 'Apple iPhone 13']);
        assert.deepEqual((await fetchesOf(browser, 'GET', '/phones')).at(-1).query, { tab: 'all', search: 'iphone' });
        // A blank typed in place of the text: the trimmed search is empty again.
        await search.setValue(' ');
        await waitFor(() => cards(browser).then((c) => c.length === 4), { what: 'the whole list again' });
        assert.deepEqual((await fetchesOf(browser, 'GET', '/phones')).at(-1).query, { tab: 'all' });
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
        const tagOf = async () => (await shop.selectOne('SELECT etiket_numarasi FROM phones WHERE id = $1', [ids.iphone13])).etiket_numarasi;
        assert.equal(await tagOf(), 'A-101');
        const before = (await fetches(browser)).length;
        await fill(browser, 'Etiket numarası', 'A-201');
        await tap(browser, 'Kaydet');
        await waitForToast(browser, 'Kaydedildi.');
        await settled(browser);
        const sent = (await fetches(browser)).slice(before).filter((f) => f.method === 'PATCH');
        assert.deepEqual(sent.map((f) => f.path), [`/phones/${ids.iphone13}/tag`], 'the unchanged IMEI is not sent');
        assert.equal(await tagOf(), 'A-201');
        assert.equal((await cards(browser))[2].sub, '128 GB · Mavi · İyi · Etiket A-201');
      });

      await t.test('selling a phone by card', async () => {
        await tap(browser, 'Apple iPhone 13');
        await tap(browser, 'Sat');
        await waitFor(() => sheetText(browser).then((x) => x.title === 'Satış — Apple iPhone 13'), { what: 'the sale sheet' });
        // The edit's toast would lie over the form in the picture.
        await waitFor(() => browser.execute(() => document.getElementById('toast').hidden), { what: 'the toast to go' });
        await phone.screenshot('sale-sheet');
        await fill(browser, 'Satış fiyatı (₺)', '25.000');
        await fill(browser, 'Alınan tutar (₺)', '25.000,01');
        await tap(browser, 'Satışı kaydet');
        await waitFor(() => sheetText(browser).then((x) => x.problem === 'Alınan tutar satış fiyatından büyük olamaz.'), { what: 'the local check' });
        assert.deepEqual(await fetchesOf(browser, 'POST', '/sales'), []);
        // Part of the price on a card: the server's own refusal.
        await fill(browser, 'Alınan tutar (₺)', '20.000');
        await choose(browser, 'Ödeme yöntemi', 'Kredi kartı');
        await tap(browser, 'Satışı kaydet');
        await waitFor(() => sheetText(browser).then((x) => x.problem === 'POS ödemesinde tutar satış fiyatına eşit olmalıdır.'),
          { what: 'the server\'s refusal' });
        await fill(browser, 'Alınan tutar (₺)', '');
        await fill(browser, 'Müşteri telefonu', '0532 111 22 33');
        await tap(browser, 'Satışı kaydet');
        await waitForToast(browser, 'Satış kaydedildi.');
        const sale = await shop.selectOne(
          'SELECT s.price, s.amount_paid, s.payment_method, s.contact_name, s.contact_phone, p.status FROM sales s '
          + 'JOIN phones p ON p.id = s.phone_id WHERE s.phone_id = $1 AND s.deleted_at IS NULL', [ids.iphone13]);
        assert.deepEqual(sale, {
          price: 2_500_000, amount_paid: 2_500_000, payment_method: 'pos', contact_name: null, contact_phone: '0532 111 22 33', status: 'sold',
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
        await fill(browser, 'Hafıza (GB)', '256');
        await fill(browser, 'Pil sağlığı (%)', '150');
        await tap(browser, 'Alışı kaydet');
        await waitFor(() => viewError(browser).then((x) => x === 'Pil sağlığı 1-100 arasında olmalıdır.'), { what: 'the refusal' });
        const bought = () => shop.select(
          'SELECT b.name AS brand, p.storage_gb, p.battery_health, p.cosmetic_grade, p.region, p.status, a.price FROM phones p '
          + 'JOIN brands b ON b.id = p.brand_id JOIN acquisitions a ON a.id = p.current_acquisition_id WHERE p.model = $1', ['Galaxy S23']);
        assert.deepEqual(await bought(), []);
        await fill(browser, 'Pil sağlığı (%)', '95');
        await tap(browser, 'Alışı kaydet');
        await waitForToast(browser, 'Alış kaydedildi.');
        await waitForScreen(browser, (s) => s.hash === '#/telefonlar', 'the phone list');
        assert.deepEqual(await bought(), [{
          brand: 'Samsung', storage_gb: 256, battery_health: 95, cosmetic_grade: 'Sıfır', region: 'domestic', status: 'in_stock', price: 1_500_000,
        }]);
        await settled(browser);
        assert.equal((await cards(browser))[0].title, 'Samsung Galaxy S23');
      });

      await t.test('booking a manual till entry', async () => {
        await tap(browser, 'Kasa');
        await settled(browser);
        const titles = (await cards(browser)).map((c) => c.title);
        assert.ok(titles.includes(INJECTED_NOTE), 'a note with markup is shown as its text');
        assert.ok(titles.includes(`Samsung ${INJECTED_MODEL}`), 'so is a phone label with markup');
        await tap(browser, 'Elle hareket ekle');
        await fill(browser, 'Tutar (₺)', '350');
        await fill(browser, 'Kategori', ' Kira ');
        await tap(browser, 'Kaydet');
        await waitForToast(browser, 'Kasa hareketi eklendi.');
        const row = await shop.selectOne('SELECT direction, method, amount, ref_type, note FROM till_entries ORDER BY id DESC LIMIT 1');
        assert.deepEqual(row, { direction: 'out', method: 'cash', amount: 35_000, ref_type: 'manual', note: '[Kira]' });
        await settled(browser);
        const top = (await cards(browser))[0];
        assert.equal(top.title, '[Kira]');
        assert.equal(top.value.replace(/\u00a0/g, ' '), '−₺350');
        assert.match(top.valueClass, /\bneg\b/);
      });

      await t.test('collecting a pending payment', async () => {
        await tap(browser, 'Tahsilat');
        await settled(browser);
        await tap(browser, PENDING.customer);
        assert.equal(await fieldValue(browser, 'Tahsil edilen tutar (₺)'), '1250,5');
        await fill(browser, 'Tahsil edilen tutar (₺)', '1250,51');
        await tap(browser, 'Tahsilatı kaydet');
        await waitFor(() => sheetText(browser).then((x) => x.problem === 'Kalan tutardan fazla tahsilat girilemez.'), { what: 'the local check' });
        assert.deepEqual(await fetchesOf(browser, 'POST', '/payments'), []);
        await fill(browser, 'Tahsil edilen tutar (₺)', '1250,5');
        await tap(browser, 'Tahsilatı kaydet');
        await waitForToast(browser, 'Tahsilat kaydedildi.');
        const sale = await shop.selectOne('SELECT price, amount_paid FROM sales WHERE id = $1', [shop.pendingSaleId]);
        assert.deepEqual(sale, { price: PENDING.price, amount_paid: PENDING.price });
        await settled(browser);
        assert.match(await browser.$('#view').getText(), /Bekleyen tahsilat yok\./);
      });

      await t.test('the audit log names the phone for each of its writes', async () => {
        const writes = (await shop.audit()).filter(([action]) => action !== 'pair');
        assert.deepEqual(writes, [
          ['tag', 'Telefonum'], ['sale', 'Telefonum'], ['purchase', 'Telefonum'], ['till_manual', 'Telefonum'], ['payment', 'Telefonum'],
        ]);
      });

      await t.test('the warranty list, reached from the dashboard', async () => {
        await tap(browser, 'Pano');
        await settled(browser);
        await tap(browser, 'Garanti takibi');
        await waitForScreen(browser, (s) => s.hash === '#/garanti', 'the warranty view');
        await settled(browser);
        // The sold iPhone's warranty is no longer the shop's to track.
        const list = await cards(browser);
        assert.deepEqual(list.map((c) => c.title), ['Samsung Galaxy S21']);
        assert.match(list[0].value, /^(89|90|91) gün$/);
        assert.doesNotMatch(list[0].valueClass, /\bneg\b/);
        const tabs = await browser.execute(() => [...document.querySelectorAll('.tabbar a[aria-current]')].length);
        assert.equal(tabs, 0, 'no tab is marked for the warranty list');
      });

      await t.test('nothing injected ran and the content policy reported nothing', async () => {
        const seen = await browser.execute(() => ({ alerts: window.__alerts, violations: window.__violations }));
        assert.deepEqual(seen, { alerts: [], violations: [] });
      });

      await t.test('the server\'s content policy blocks an inline handler, and the watch above sees it', async () => {
        await browser.execute((markup) => document.getElementById('view').insertAdjacentHTML('beforeend', markup), INJECTED_MODEL);
        const seen = await waitFor(() => browser.execute(() => window.__violations.length
          && { alerts: window.__alerts, violations: window.__violations }), { what: 'the policy report' });
        assert.deepEqual(seen.alerts, []);
        assert.match(seen.violations[0], /^script-src(-attr)? inline$/);
        await browser.execute(() => document.querySelector('#view img').remove());
      });

      await t.test('revoking the device on the desktop signs the panel out at the next action', async () => {
        await shop.revokeAll();
        await browser.$('#refreshBtn').click();
        const s = await waitForScreen(browser, (x) => x.pair, 'the pairing screen');
        assert.equal(s.pairMessage, 'Oturum geçersiz. Yeniden eşleştirin.');
        assert.equal(s.token, null);
      });

      await t.test('signing out from the settings', async () => {
        await pairWith(browser, shop, 'Tezgah');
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
    }));
  });
}
