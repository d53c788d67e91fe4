// The till page's lists, balances, figures and CSV files, made by its own statements in the real
// window, against the whole-list book-keeping (lib/till-book.mjs) over every row of the till-entry
// statement, on a shop with rows of every kind: both directions, every method, sale, purchase and
// manual rows, a deleted phone, a phone without a brand, equal dates, rows in every period and
// outside them, and notes in Turkish for the search.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { clearField, homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { clickButton, dropToasts, openPageFromSidebar, waitForToastOf } from './lib/screen.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { buildTillCsv, dateTimeOf, filterTillRows, processTillRows, tillKpis } from './lib/till-book.mjs';

const tillEntriesSql = fs.readFileSync(new URL('../../../queries/till-entries.sql', import.meta.url), 'utf8');

const periods = [['today', 'Bugün', 'Gun_Sonu_Raporu'], ['week', 'Bu Hafta', 'Haftalik_Kasa_Raporu'],
  ['month', 'Bu Ay', 'Ay_Sonu_Raporu'], ['all', 'Tümü', 'Kasa_Defteri']];
// ASCII, the dotted capital I both ways, letters SQLite's own lower() leaves as they are, digits
// of an IMEI, the Kelvin sign's lower case, a search that finds nothing, one whose rows all lie
// beyond the newest 500 of the book, one with more than 500 rows, the dotless ı and a capital I.
const searches = ['', 'iphone', 'İPHONE', 'ŞARJ', 'ç', '6789012345', '5k', 'yok böyle', 'eski hareket 1', 'HAREKET', 'ı', 'I'];

// The local clock of the page: today's key and the key of this week's Monday.
function pageClock(app) {
  return app.browser.execute(() => {
    const two = (n) => String(n).padStart(2, '0');
    const key = (m) => `${m.getFullYear()}-${two(m.getMonth() + 1)}-${two(m.getDate())}`;
    const now = new Date();
    const weekday = now.getDay() === 0 ? 7 : now.getDay();
    return { today: key(now), monday: key(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (weekday - 1))) };
  });
}

// The calendar day `days` after a YYYY-MM-DD key.
function dayAfter(key, days) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

async function buildShop(app, db, { today, monday }) {
  const [b1, b2] = await select(app, db, 'SELECT id, name FROM brands ORDER BY id LIMIT 2');
  const phone = async (imei, brand, model, deleted = false) => (await execute(app, db,
    'INSERT INTO phones (imei1, brand_id, model, status, deleted_at) VALUES ($1, $2, $3, $4, $5)',
    [imei, brand, model, 'sold', deleted ? `${today} 08:00:00` : null])).lastInsertId;
  const bought = async (phoneId, date) => (await execute(app, db,
    'INSERT INTO acquisitions (phone_id, date, price) VALUES ($1, $2, 1000)', [phoneId, date])).lastInsertId;
  const sold = async (phoneId, acquisition, date) => (await execute(app, db,
    'INSERT INTO sales (phone_id, acquisition_id, date, price) VALUES ($1, $2, $3, 2000)', [phoneId, acquisition, date])).lastInsertId;
  const p1 = await phone('356789012345671', b1.id, 'iPhone 13');
  const p2 = await phone('356789012345672', null, 'Çanta Şarjlı');
  const p3 = await phone('356789012345673', b2.id, 'İPHONE Ürün', true);
  const p4 = await phone(null, b1.id, null);
  const a1 = await bought(p1, `${today} 09:00:00`);
  const a2 = await bought(p2, `${monday} 00:00:00`);
  const a3 = await bought(p3, `${dayAfter(monday, -1)} 23:59:59`);
  const a4 = await bought(p4, `${today.slice(0, 7)}-01 00:00:00`);
  const s1 = await sold(p1, a1, `${today} 09:00:00`);
  const s3 = await sold(p3, a3, `${today} 10:30:00`);
  const lastMonth = `${dayAfter(`${today.slice(0, 7)}-01`, -1)} 12:00:00`;
  const rows = [
    // The purchase and the sale of one phone at the same second: the id decides their order.
    [`${today} 09:00:00`, 'out', 'cash', 100000, 'acquisition', a1, 'Telefon alışı'],
    [`${today} 09:00:00`, 'in', 'cash', 150000, 'sale', s1, 'Telefon satışı (Nakit)'],
    [`${today} 10:30:00`, 'in', 'pos', 98765, 'sale', s3, 'Telefon satışı (POS)'],
    [`${today} 23:59:59`, 'out', 'other', 1, 'manual', null, '[Kira] İADE şarj'],
    [`${today} 11:00:00`, 'in', 'other', 4321, 'sale', 99999, 'Satışı silinmiş tahsilat'],
    [`${monday} 00:00:00`, 'out', 'transfer', 25050, 'acquisition', a2, 'Kargo; iade\nson'],
    [`${dayAfter(monday, -1)} 23:59:59`, 'out', 'other', 7000, 'acquisition', a3, null],
    [`${today.slice(0, 7)}-01 00:00:00`, 'out', 'cash', 3000, 'acquisition', a4, '=formül ığüşöç ÇANTA'],
    [lastMonth, 'in', 'transfer', 55500, 'manual', null, '[Aksesuar Satışı] 5\u212A kablo'],
    [`${dayAfter(today, 1)} 09:00:00`, 'in', 'cash', 12345, 'manual', null, '[Diğer] yarının kaydı'],
    [`${Number(today.slice(0, 4)) - 1}-06-15 08:00:00`, 'out', 'pos', 40000, 'manual', null, '[Elektrik] geçen yıl'],
  ];
  for (const row of rows) {
    await execute(app, db, 'INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note) VALUES ($1, $2, $3, $4, $5, $6, $7)', row);
  }
  // More than the screen's 500 in the whole book, two years back, each an hour apart: 560 notes.
  await execute(app, db, `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 700)
    INSERT INTO till_entries (date, direction, method, amount, ref_type, note)
    SELECT datetime($1, printf('+%d hours', i)), CASE WHEN i % 3 THEN 'in' ELSE 'out' END,
           CASE i % 4 WHEN 0 THEN 'cash' WHEN 1 THEN 'pos' WHEN 2 THEN 'transfer' ELSE 'other' END,
           100 + i * 7, 'manual', CASE WHEN i % 5 THEN 'eski hareket ' || i END FROM k`,
  [`${Number(today.slice(0, 4)) - 2}-01-01 00:00:00`]);
}

// Kuruş of a figure as the page writes it: ₺1.234,50, -₺500, +₺12.
function kurusOf(text) {
  const m = /^([+-]?)₺([\d.]+)(?:,(\d{2}))?$/.exec(text.trim());
  assert.ok(m, `a money text: ${text}`);
  const value = Number(m[2].replace(/\./g, '')) * 100 + Number(m[3] ?? 0);
  return m[1] === '-' ? -value : value;
}

function figures(app) {
  return app.browser.execute(() => Object.fromEntries([...document.querySelectorAll('[data-testid="till-figures"] > div')]
    .map((box) => [box.firstElementChild.textContent, box.lastElementChild.textContent])));
}

// The list as drawn: its row count, the note under it, and the drawn rows' cells by id.
function screenList(app) {
  return app.browser.execute(() => {
    const table = document.querySelector('[data-testid="till-list"] table');
    return {
      rowCount: table ? Number(table.getAttribute('aria-rowcount')) - 1 : 0,
      empty: document.body.innerText.includes('Kasa hareketi bulunamadı.'),
      note: document.body.innerText.includes('Performans için en son 500 hareket gösteriliyor.'),
      rows: [...document.querySelectorAll('[data-testid="till-list"] [data-till-row]')].map((row) => ({
        id: Number(row.getAttribute('data-till-row')),
        cells: [...row.cells].map((c) => c.innerText.trim()),
      })),
    };
  });
}

// What the screen must show of one row of the reference list.
function expectedCells(row) {
  const label = row.phone_label ? (row.imei ? `${row.phone_label}\n${row.imei}` : row.phone_label) : '—';
  // The cell lays a line break in a note out as a blank.
  const note = row.note ? row.note.replace(/\s+/g, ' ') : '—';
  return [dateTimeOf(row.date), row.direction === 'in' ? 'Gelir' : 'Gider', label, note,
    { cash: 'Nakit', pos: 'POS', transfer: 'Havale' }[row.method] ?? 'Diğer'];
}

function assertRowsDrawn(shown, want, what) {
  const byId = new Map(want.map((row) => [row.id, row]));
  const index = new Map(want.map((row, i) => [row.id, i]));
  assert.ok(shown.rows.length > 0, 'some rows drawn');
  shown.rows.forEach((drawn, i) => {
    const row = byId.get(drawn.id);
    assert.ok(row, `row ${drawn.id} belongs to the list of ${what}`);
    if (i > 0) assert.equal(index.get(drawn.id), index.get(shown.rows[i - 1].id) + 1, `drawn rows follow the list order of ${what}`);
    assert.deepEqual(drawn.cells.slice(0, 5).map((c) => c.replace(/\s*\n\s*/g, '\n')), expectedCells(row), `row ${drawn.id}`);
    assert.equal(kurusOf(drawn.cells[5]), row.direction === 'in' ? row.amount : -row.amount, `amount of row ${drawn.id}`);
    assert.equal(kurusOf(drawn.cells[6]), row.balance, `balance of row ${drawn.id}`);
  });
}

test('the till page gives the whole-list rows, balances, figures and CSV for every period and search', { timeout: 600_000 }, async () => {
  await withApp({ name: 'money-till-equality', home: homeWithShop('kasa-esit') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const clock = await pageClock(app);
    await buildShop(app, db, clock);
    const book = processTillRows(await select(app, db, tillEntriesSql));
    assert.equal(book.length, 711);
    const kpis = tillKpis(book, clock.today);
    await openPageFromSidebar(app, 'Kasa', '/kasa');

    const downloads = path.join(app.home, 'Downloads');
    const newest500 = new Set(filterTillRows(book, 'all', '', clock.today, clock.monday).slice(0, 500).map((row) => row.id));
    for (const [period, button, base] of periods) {
      await clickButton(app, button);
      await waitFor(() => app.browser.execute((text) => [...document.querySelectorAll('button[aria-pressed="true"]')]
        .some((b) => b.textContent === text), button), { timeout: 5000, what: `the ${button} period` });
      for (const search of searches) {
        const want = filterTillRows(book, period, search, clock.today, clock.monday);
        const what = `${period} / "${search}"`;
        if (period === 'all' && search === 'eski hareket 1') {
          assert.ok(want.length > 0 && want.every((row) => !newest500.has(row.id)), `every row of ${what} lies beyond the newest 500`);
        }
        if (period === 'all' && search === 'HAREKET') assert.ok(want.length > 500, `${what} holds more than 500 rows`);
        if (search === '') await clearField(app, 'input[placeholder="Telefon, IMEI veya açıklama ara…"]');
        else await app.browser.$('input[placeholder="Telefon, IMEI veya açıklama ara…"]').setValue(search);
        const head = want.slice(0, 5).map((row) => row.id);
        const shown = await waitFor(async () => {
          const s = await screenList(app);
          if (want.length === 0) return s.empty && s.rows.length === 0 && s;
          // Every row drawn, not only the first few: while the list for the new text is read, the
          // last one stays on screen, and it may begin with the same rows.
          return s.rowCount === Math.min(500, want.length) && s.rows.length > 0 && s.rows.every((r, i) => r.id === want[i]?.id) && s;
        }, { timeout: 15_000, what: `the list of ${what}` }).catch(() => screenList(app));
        // A list that never settled shows here how it differs.
        assert.deepEqual(shown.rows.slice(0, 5).map((r) => r.id), head, `the newest rows of ${what}`);
        assert.equal(shown.rowCount, Math.min(500, want.length), `the length of ${what}`);
        if (want.length > 0) assertRowsDrawn(shown, want, what);
        assert.equal(shown.note, want.length > 500, `the 500-row note of ${what}`);
        const f = await figures(app);
        // By label: the bridge does not keep an object's key order.
        assert.deepEqual(['Kasadaki Nakit', 'Bugünkü Tahsilat', 'Bugünkü Ödeme', 'Bu Ay Tahsilat', 'Bu Ay Ödeme'].map((l) => kurusOf(f[l])),
          [kpis.cashBalance, kpis.todayIncome, kpis.todayExpense, kpis.monthIncome, kpis.monthExpense], `figures of ${what}`);

        const file = path.join(downloads, `${base}_${clock.today}.csv`);
        fs.rmSync(file, { force: true });
        await dropToasts(app);
        await app.browser.$('button[title="Excel (CSV) olarak aktar"]').click();
        if (want.length === 0) {
          await waitForToastOf(app, 'info', 'Aktarılacak veri bulunamadı.');
          assert.equal(fs.existsSync(file), false);
          continue;
        }
        const csv = buildTillCsv(want);
        const bytes = await waitFor(() => {
          try {
            const b = fs.readFileSync(file);
            return b.toString('utf8') === csv && b;
          } catch {
            return false;
          }
        }, { timeout: 15_000, what: `the CSV of ${what}` }).catch(() => fs.readFileSync(file));
        assert.equal(bytes.toString('utf8'), csv, `the CSV of ${what}`);
      }
    }

    // The far end of the 500 on screen, scrolled to, still carries the whole book's balances.
    await clearField(app, 'input[placeholder="Telefon, IMEI veya açıklama ara…"]');
    const all = filterTillRows(book, 'all', '', clock.today, clock.monday);
    const last = all[499].id;
    const shown = await waitFor(async () => {
      await app.browser.execute(() => {
        const list = document.querySelector('[data-testid="till-list"]');
        list.scrollTop = list.scrollHeight;
      });
      const s = await screenList(app);
      return s.rows.some((r) => r.id === last) && s;
    }, { timeout: 15_000, what: `row ${last} scrolled into view` });
    assert.equal(shown.rows.at(-1).id, last);
    assertRowsDrawn(shown, all.slice(0, 500), 'the whole book scrolled to its end');
  });
});
