// A purchase and a sale through the real bridge, the way the quick purchase dialog and the checkout
// send them, with every row they write read back through the SQL bridge; then the phone's second
// ownership cycle: bought back, and sold again on part payment.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { waitForFirstRunForm } from './lib/frame.mjs';
import { shopLocalStamp } from './lib/shop-files.mjs';
import { loadShopDatabase, select, selectOne, tradeCounts } from './lib/shop-db.mjs';

const NOT_LOADED = 'Veritabanı yüklü değil';
const IMEI = '356938035643809';
const LOCAL_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

const purchase = {
  imei: `  ${IMEI} `,
  brandName: '  Deneme Marka ',
  model: 'Galaxy A54',
  color: 'Siyah',
  storageGb: 128,
  cosmeticGrade: 'İyi',
  batteryHealth: 87,
  region: 'domestic',
  notes: 'Kutusuyla',
  etiketNumarasi: ' RAF-501 ',
  warrantyUntil: '2027-03-01',
  checks: [{ key: 'face_id_ok', value: true }, { key: 'ekran_ok', value: false }, { key: 'sarj_ok', value: true }],
  contactName: ' Ahmet Satıcı ',
  contactPhone: ' 0555 111 22 33 ',
  price: 1_500_000,
  paymentMethod: 'cash',
  paymentLabel: 'Nakit',
};

const sale = {
  price: 2_000_000,
  amountPaid: 2_000_000,
  paymentMethod: 'pos',
  paymentLabel: 'Kredi Kartı',
  customerName: ' Ayşe Yılmaz ',
  customerPhone: '05321234567',
  notes: 'Kılıf hediye',
  commissionType: 'percent',
  commissionValue: 239,
};

const today = () => shopLocalStamp().slice(0, 10);

test('a purchase then a sale through the bridge write exactly their rows', { timeout: 90_000 }, async (t) => {
  // The first-run form mounts no page, so nothing loads the database before the test does (the
  // dashboard would, on a completed profile).
  await withApp({ name: 'trade' }, async (app) => {
    await app.waitForPage();
    await waitForFirstRunForm(app);

    // Before the page loads the database, the pool lookup answers first, whatever the record holds;
    // an unreadable argument is the bridge's own refusal, before even that.
    const beforeLoad = [
      { cmd: 'save_purchase', args: { args: { ...purchase, cosmeticGrade: 'yok' } }, message: NOT_LOADED },
      { cmd: 'save_sale', args: { args: { ...sale, phoneId: 1, price: 0 } }, message: NOT_LOADED },
      { cmd: 'save_purchase', args: {}, prefix: 'invalid args `args` for command `save_purchase`: ' },
      { cmd: 'save_sale', args: { args: { ...sale, phoneId: '1' } }, prefix: 'invalid args `args` for command `save_sale`: ' },
    ];
    for (const { cmd, args, message, prefix } of beforeLoad) {
      await t.test(`${cmd} before the load: ${message ?? prefix.trim()}`, async () => {
        const reply = await app.call(cmd, args);
        assert.equal(reply.ok, false);
        if (message) assert.equal(reply.message, message);
        else assert.ok(reply.message.startsWith(prefix), reply.message);
      });
    }

    const db = await loadShopDatabase(app);
    const { next_sort: nextSort } = await selectOne(app, db, 'SELECT COALESCE(MAX(sort_order), 0) + 1 AS next_sort FROM brands');

    let phoneId;
    let acquisitionId;
    let supplierId;
    await t.test('save_purchase answers the new phone id and writes the phone, brand, seller, checks, ledger and till', async () => {
      phoneId = await app.invoke('save_purchase', { args: purchase });
      assert.ok(Number.isInteger(phoneId) && phoneId > 0, `phone id ${phoneId}`);

      const phone = await selectOne(app, db,
        `SELECT p.imei1, p.imei2, b.name AS brand, b.sort_order, p.model, p.color, p.storage_gb, p.cosmetic_grade,
                p.battery_health, p.region, p.notes, p.etiket_numarasi, p.warranty_until, p.status, p.ownership,
                p.current_acquisition_id
           FROM phones p JOIN brands b ON b.id = p.brand_id WHERE p.id = $1`, [phoneId]);
      acquisitionId = phone.current_acquisition_id;
      assert.deepEqual(phone, {
        imei1: IMEI, imei2: null, brand: 'Deneme Marka', sort_order: nextSort, model: 'Galaxy A54', color: 'Siyah',
        storage_gb: 128, cosmetic_grade: 'İyi', battery_health: 87, region: 'domestic', notes: 'Kutusuyla',
        etiket_numarasi: 'RAF-501', warranty_until: '2027-03-01', status: 'in_stock', ownership: 'stock',
        current_acquisition_id: acquisitionId,
      });

      const acquisition = await selectOne(app, db,
        'SELECT id, phone_id, contact_id, contact_name, contact_phone, price, payment_method, source, date FROM acquisitions');
      supplierId = acquisition.contact_id;
      assert.match(acquisition.date, LOCAL_TIME);
      assert.equal(acquisition.date.slice(0, 10), today(), 'dated in local time');
      assert.deepEqual({ ...acquisition, date: undefined }, {
        id: acquisitionId, phone_id: phoneId, contact_id: supplierId, contact_name: 'Ahmet Satıcı',
        contact_phone: '0555 111 22 33', price: 1_500_000, payment_method: 'cash', source: 'walk_in', date: undefined,
      });

      assert.deepEqual(await select(app, db, 'SELECT id, type, full_name, phone_number FROM contacts'),
        [{ id: supplierId, type: 'supplier', full_name: 'Ahmet Satıcı', phone_number: '0555 111 22 33' }]);
      assert.deepEqual(await select(app, db, 'SELECT phone_id, check_key, value FROM phone_checks ORDER BY id'), [
        { phone_id: phoneId, check_key: 'face_id_ok', value: 1 },
        { phone_id: phoneId, check_key: 'sarj_ok', value: 1 },
      ]);
      assert.deepEqual(await select(app, db, 'SELECT contact_id, ref_type, ref_id, debit, credit, note FROM ledger_entries ORDER BY id'), [
        { contact_id: supplierId, ref_type: 'acquisition', ref_id: acquisitionId, debit: 0, credit: 1_500_000, note: 'Telefon alışı' },
        { contact_id: supplierId, ref_type: 'payment', ref_id: acquisitionId, debit: 1_500_000, credit: 0, note: 'Alış ödemesi (Nakit)' },
      ]);
      assert.deepEqual(await select(app, db, 'SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries ORDER BY id'), [
        { direction: 'out', method: 'cash', amount: 1_500_000, ref_type: 'acquisition', ref_id: acquisitionId, note: 'Telefon alışı' },
      ]);
    });

    let saleId;
    let customerId;
    await t.test('save_sale answers the sale id, marks the phone sold and books the price less the bank commission', async () => {
      assert.ok(phoneId, 'the purchase went through');
      saleId = await app.invoke('save_sale', { args: { ...sale, phoneId } });
      assert.ok(Number.isInteger(saleId) && saleId > 0, `sale id ${saleId}`);

      const phone = await selectOne(app, db, 'SELECT status, current_acquisition_id, updated_at FROM phones WHERE id = $1', [phoneId]);
      assert.equal(phone.status, 'sold');
      assert.equal(phone.current_acquisition_id, acquisitionId);
      assert.match(phone.updated_at, LOCAL_TIME);

      const row = await selectOne(app, db,
        `SELECT phone_id, acquisition_id, contact_id, contact_name, contact_phone, price, amount_paid, payment_method, notes,
                commission_type, commission_value, commission_amount, date, deleted_at FROM sales`);
      customerId = row.contact_id;
      assert.equal(row.date.slice(0, 10), today());
      // 2 000 000 kuruş at 2.39 % is 47 800 kuruş of commission.
      assert.deepEqual({ ...row, date: undefined }, {
        phone_id: phoneId, acquisition_id: acquisitionId, contact_id: customerId, contact_name: 'Ayşe Yılmaz',
        contact_phone: '05321234567', price: 2_000_000, amount_paid: 2_000_000, payment_method: 'pos', notes: 'Kılıf hediye',
        commission_type: 'percent', commission_value: 239, commission_amount: 47_800, date: undefined, deleted_at: null,
      });

      assert.deepEqual(await select(app, db, 'SELECT type, full_name, phone_number FROM contacts WHERE id = $1', [customerId]),
        [{ type: 'customer', full_name: 'Ayşe Yılmaz', phone_number: '05321234567' }]);
      assert.deepEqual(await select(app, db,
        'SELECT ref_type, ref_id, debit, credit, note FROM ledger_entries WHERE contact_id = $1 ORDER BY id', [customerId]), [
        { ref_type: 'sale', ref_id: saleId, debit: 2_000_000, credit: 0, note: 'Telefon satışı' },
        { ref_type: 'payment', ref_id: saleId, debit: 0, credit: 2_000_000, note: 'Satış tahsilatı (Kredi Kartı)' },
      ]);
      assert.deepEqual(await select(app, db, 'SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries ORDER BY id'), [
        { direction: 'out', method: 'cash', amount: 1_500_000, ref_type: 'acquisition', ref_id: acquisitionId, note: 'Telefon alışı' },
        { direction: 'in', method: 'pos', amount: 1_952_200, ref_type: 'sale', ref_id: saleId, note: 'Telefon satışı (Kredi Kartı)' },
      ]);
      assert.deepEqual(await select(app, db, 'SELECT sale_price, commission_amount, total_cost, net_profit FROM v_phone_profit'),
        [{ sale_price: 2_000_000, commission_amount: 47_800, total_cost: 1_500_000, net_profit: 452_200 }]);
    });

    // Each refusal leaves every table as it was.
    const refusals = [
      { name: 'selling the sold phone again', cmd: 'save_sale', args: () => ({ ...sale, phoneId }), message: 'Bu telefon stokta değil; satılamaz.' },
      { name: 'a sale of a phone that does not exist', cmd: 'save_sale', args: () => ({ ...sale, phoneId: phoneId + 1000 }), message: 'Telefon bulunamadı.' },
      { name: 'a purchase at a negative price', cmd: 'save_purchase', args: () => ({ ...purchase, imei: null, etiketNumarasi: null, price: -1 }), message: 'Alış fiyatı negatif olamaz.' },
      {
        name: 'a purchase whose tag another phone holds',
        cmd: 'save_purchase',
        args: () => ({ ...purchase, imei: '490154203237518', etiketNumarasi: 'RAF-501' }),
        message: 'Etiket numarası "RAF-501" başka bir telefonda kullanılıyor.',
      },
    ];
    for (const refusal of refusals) {
      await t.test(`${refusal.name} is refused and writes nothing`, async () => {
        assert.ok(saleId, 'the sale went through');
        const before = await tradeCounts(app, db);
        assert.deepEqual(await app.call(refusal.cmd, { args: refusal.args() }), { ok: false, message: refusal.message });
        assert.deepEqual(await tradeCounts(app, db), before);
      });
    }

    await t.test('buying the sold phone back reopens the same row on a new acquisition, "mixed" booked as cash', async () => {
      assert.ok(saleId, 'the sale went through');
      const again = await app.invoke('save_purchase', {
        args: { imei: IMEI, brandName: 'Başka Marka', model: 'Galaxy A54', cosmeticGrade: 'Normal', region: 'import', price: 1_200_000, paymentMethod: 'mixed', paymentLabel: 'Karma' },
      });
      assert.equal(again, phoneId);
      const phone = await selectOne(app, db,
        'SELECT p.status, p.current_acquisition_id, b.name AS brand, p.color, p.etiket_numarasi, p.warranty_until, p.region FROM phones p JOIN brands b ON b.id = p.brand_id WHERE p.id = $1',
        [phoneId]);
      assert.notEqual(phone.current_acquisition_id, acquisitionId);
      assert.deepEqual({ ...phone, current_acquisition_id: undefined }, {
        status: 'in_stock', current_acquisition_id: undefined, brand: 'Deneme Marka', color: 'Siyah',
        etiket_numarasi: null, warranty_until: null, region: 'import',
      });
      assert.deepEqual(await select(app, db, 'SELECT payment_method, contact_id FROM acquisitions WHERE id = $1', [phone.current_acquisition_id]),
        [{ payment_method: 'mixed', contact_id: null }]);
      assert.deepEqual(await select(app, db, 'SELECT direction, method, amount, ref_id FROM till_entries ORDER BY id DESC LIMIT 1'),
        [{ direction: 'out', method: 'cash', amount: 1_200_000, ref_id: phone.current_acquisition_id }]);
      assert.deepEqual(await select(app, db, 'SELECT COUNT(*) AS n FROM phone_checks WHERE phone_id = $1', [phoneId]), [{ n: 0 }],
        'no checks sent, so none stay');

      const ledgerBefore = await select(app, db, 'SELECT COUNT(*) AS n FROM ledger_entries');
      const partSale = await app.invoke('save_sale', {
        args: { phoneId, price: 1_800_000, amountPaid: 500_000, paymentMethod: 'cash', paymentLabel: 'Nakit', customerName: ' A ' },
      });
      assert.deepEqual(await selectOne(app, db,
        'SELECT acquisition_id, contact_id, contact_name, price, amount_paid, commission_type, commission_value, commission_amount FROM sales WHERE id = $1',
        [partSale]), {
        acquisition_id: phone.current_acquisition_id, contact_id: null, contact_name: 'A', price: 1_800_000, amount_paid: 500_000,
        commission_type: null, commission_value: null, commission_amount: 0,
      });
      assert.deepEqual(await select(app, db, 'SELECT COUNT(*) AS n FROM ledger_entries'), ledgerBefore, 'no contact, no ledger rows');
      assert.deepEqual(await select(app, db, 'SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries ORDER BY id DESC LIMIT 1'),
        [{ direction: 'in', method: 'cash', amount: 500_000, ref_type: 'sale', ref_id: partSale, note: 'Telefon satışı (Nakit)' }]);
    });
  });
});
