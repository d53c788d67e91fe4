// The interface frame in the real window: the first-run form and its way into the frame, the
// sidebar and the keyboard shortcuts, the command palette, the barcode capture, the tag search and
// the two themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { freshHome, withApp } from './lib/app.mjs';
import {
  Key, NAV_ITEMS, blurFields, clearField, frameColours, frameState, homeWithShop, paletteState, pressChord, settle,
  shopProfileFile, shopProfileText, showsFirstRunForm, storedSettings, toastLife, toastTitles, typeKeys, waitForFirstRunForm,
  waitForFrame, waitForPalette, waitForSidebarWidth, waitForToast, watchToastLife,
} from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { typeIntoWindow } from './lib/x11.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';
import { closeStockOverlays } from './lib/stock.mjs';

const hashOf = (path) => `#${path}`;

// The first-run form's error line and submit button.
function formFeedback(app) {
  return app.browser.execute(() => ({
    // Not named "error": the driver's client takes a reply value holding that key for a failure.
    errorLine: document.querySelector('[role="alert"]')?.textContent ?? null,
    button: document.querySelector('form button[type="submit"]')?.textContent ?? null,
    focused: document.activeElement?.id ?? null,
  }));
}

test('a first start asks for the shop, its save opens the frame, and the next start goes straight there', { timeout: 120_000 }, async (t) => {
  const home = freshHome('ilk-kurulum');
  const typed = { firma: '  Çağlar İletişim  ', yetkili: ' Şükrü Öztürk', telefon: '0555 123 45 67 ', sehir: 'Samsun / Atakum' };
  const stored = {
    companyName: 'Çağlar İletişim', ownerName: 'Şükrü Öztürk', phone: '0555 123 45 67', city: 'Samsun / Atakum', completed: true,
  };

  await withApp({ name: 'first-run', home }, async (app) => {
    await app.waitForPage();
    await waitForFirstRunForm(app);

    await t.test('a fresh HOME shows the first-run form, its shop name focused, and no frame', async () => {
      const state = await frameState(app);
      assert.equal(state.firstRunForm, true);
      assert.deepEqual(state.links, [], 'no sidebar behind the form');
      assert.equal((await formFeedback(app)).focused, 'firma');
      assert.equal(fs.existsSync(shopProfileFile(home)), false);
    });

    await t.test('a shop name of blanks shows "Firma adı zorunlu." and saves nothing', async () => {
      await app.browser.$('#firma').setValue('   ');
      await app.browser.$('button=Başla').click();
      await waitFor(async () => (await formFeedback(app)).errorLine !== null, { timeout: 3000, what: 'the error line' });
      await settle(300);
      const feedback = await formFeedback(app);
      assert.deepEqual({ errorLine: feedback.errorLine, button: feedback.button }, { errorLine: 'Firma adı zorunlu.', button: 'Başla' });
      await app.screenshot('blank-name');
      assert.ok(await showsFirstRunForm(app), 'the form stays');
      assert.equal(fs.existsSync(shopProfileFile(home)), false, 'no firma.json was written');
    });

    await t.test('a filled form, sent with Enter, shows "Kurulum tamamlandı." and the frame', async () => {
      for (const [id, value] of Object.entries(typed)) await app.browser.$(`#${id}`).setValue(value);
      assert.equal(await watchToastLife(app, 'Kurulum tamamlandı.'), false, 'no such toast before the form is sent');
      await app.browser.keys(Key.Enter);
      await waitForToast(app, 'Kurulum tamamlandı.');
      await waitForFrame(app);
      const state = await frameState(app);
      assert.equal(state.firstRunForm, false);
      assert.deepEqual(state.links, NAV_ITEMS.map((item) => item.label));
      assert.deepEqual(state.active, ['Dashboard'], 'the start path is "/"');
    });

    await t.test('firma.json holds the trimmed profile, written as the application writes it', async () => {
      assert.equal(fs.readFileSync(shopProfileFile(home), 'utf8'), shopProfileText(stored));
      assert.deepEqual(await app.invoke('get_shop_profile'), stored);
    });

    await t.test('the toast goes by itself six seconds after it came', async () => {
      // Timed inside the page, from the toast's own appearance to its removal: a driver that looks
      // late on a busy machine moves neither end. Its clock starts when it is made, a render before
      // it is drawn, and the frame drawn with it can hold that render back on a busy machine.
      const life = await waitFor(async () => {
        const noted = await toastLife(app);
        return noted?.wentAt !== null && noted;
      }, { timeout: 15_000, interval: 100, what: 'the toast to go' });
      const shown = Math.round(life.wentAt - life.cameAt);
      assert.ok(shown >= 5000 && shown <= 7500, `the toast stayed ${shown} ms`);
    });
  });

  await withApp({ name: 'first-run-again', home }, async (app) => {
    await app.waitForPage();
    await t.test('the next start on the same HOME shows the frame and never the form', async () => {
      const sawForm = [];
      await waitFor(async () => {
        const state = await frameState(app);
        sawForm.push(state.firstRunForm);
        return state.links.length === 10;
      }, { timeout: 10_000, interval: 50, what: 'the frame' });
      assert.ok(!sawForm.includes(true), 'the first-run form never showed');
      assert.ok(!(await toastTitles(app)).includes('Kurulum tamamlandı.'));
      assert.equal(fs.readFileSync(shopProfileFile(home), 'utf8'), shopProfileText(stored), 'the profile is untouched');
    });
  });
});

// Phones for the tag search and the scanner, inserted the way a page would write them.
const BRAND = 'Deneme Marka';
const PHONES = [
  { imei1: '861234567890121', imei2: null, model: 'Galaxy S21', status: 'in_stock', tag: 'RAF-120', deleted: false, branded: true },
  { imei1: '861234567890139', imei2: '861234567890147', model: 'Redmi Note 12', status: 'sold', tag: 'RAF-128', deleted: false, branded: true },
  { imei1: '861234567890154', imei2: null, model: 'Eski Cihaz', status: 'in_stock', tag: 'RAF-129', deleted: true, branded: true },
  { imei1: null, imei2: null, model: 'Markasız', status: 'in_stock', tag: 'KUTU-7', deleted: false, branded: false },
];

async function insertPhones(app) {
  const db = await loadShopDatabase(app);
  const brand = await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 100)', [BRAND]);
  for (const phone of PHONES) {
    await execute(app, db,
      `INSERT INTO phones (imei1, imei2, brand_id, model, cosmetic_grade, region, status, etiket_numarasi, deleted_at)
       VALUES ($1, $2, $3, $4, 'İyi', 'domestic', $5, $6, CASE WHEN $7 = 1 THEN datetime('now','localtime') END)`,
      [phone.imei1, phone.imei2, phone.branded ? brand.lastInsertId : null, phone.model, phone.status, phone.tag, phone.deleted ? 1 : 0]);
  }
}

// The tag search's input and the rows of its list; `list` is null while no list shows. `state` is
// the list's own word on its answer: "loading", then "done" or "error".
function tagSearchState(app) {
  return app.browser.execute(() => {
    const input = document.getElementById('topbar-tag-search');
    const list = document.querySelector('[role="listbox"][aria-label="Etiket sonuçları"]');
    return {
      text: input.value,
      list: list && {
        state: list.dataset.state ?? null,
        rows: [...list.querySelectorAll('[role="option"]')].map((row) => [...row.children].map((c) => c.textContent)),
        empty: list.querySelector('[role="option"]') ? null : list.textContent,
      },
    };
  });
}

// Waits until the list has settled on its answer to `typed` and gives the state then.
function settledTagSearch(app, typed) {
  return waitFor(async () => {
    const state = await tagSearchState(app);
    return state.text === typed && state.list && state.list.state !== 'loading' && state;
  }, { timeout: 8000, interval: 50, what: `the tag search to settle on "${typed}"` });
}

const IMEI_PREFIX = 'IMEI kayıtlı değil: …';
const newScanToasts = (before, after) => after.filter((title) => title.startsWith(IMEI_PREFIX) && !before.includes(title));
// The capture's own rule: digits at most this far apart, fifteen to an IMEI.
const SCAN_GAP_MS = 400;
const IMEI_LENGTH = 15;

// Types `text` as a scanner does and answers, for each key after the first within one IMEI's
// fifteen, the gap the page saw before it when that gap was a person's, not a scanner's. The gaps
// are read in the page on the capture's own clock, the keys' times of pressing.
async function scanKeys(app, text) {
  await app.browser.execute(() => {
    window.e2eKeyTimes = [];
    if (window.e2eKeyWatch) return;
    window.e2eKeyWatch = true;
    window.addEventListener('keydown', (event) => window.e2eKeyTimes.push(event.timeStamp), true);
  });
  await typeIntoWindow(app.pid, text);
  const times = await waitFor(async () => {
    const seen = await app.browser.execute(() => window.e2eKeyTimes);
    return seen.length >= text.length && seen;
  }, { timeout: 10_000, what: `the page to see the ${text.length} keys` });
  return times.slice(1).map((at, i) => ({ key: i + 1, gap: at - times[i] }))
    .filter(({ key, gap }) => key % IMEI_LENGTH !== 0 && gap > SCAN_GAP_MS)
    .map(({ key, gap }) => ({ key, gap: Math.round(gap) }));
}

test('the frame: sidebar, shortcuts, palette, barcode capture, tag search and themes', { timeout: 240_000 }, async (t) => {
  await withApp({ name: 'frame', home: homeWithShop('cerceve') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);

    await t.test('the sidebar lists the ten pages in order, without key hints, "/" active at start', async () => {
      const state = await frameState(app);
      assert.deepEqual(state.links, NAV_ITEMS.map((item) => item.label));
      assert.deepEqual(state.linkTexts, NAV_ITEMS.map((item) => item.label));
      assert.deepEqual(state.active, ['Dashboard']);
      assert.equal(state.hash, '', 'the fragment is empty at start');
    });

    // Starting from "/", each link in turn leads away from the page before it; Dashboard comes last.
    for (const item of [...NAV_ITEMS.slice(1), NAV_ITEMS[0]]) {
      await t.test(`the sidebar link "${item.label}" opens ${item.path} and alone is active`, async () => {
        await app.browser.$(`aside nav a[aria-label="${item.label}"]`).click();
        // The route changes first and the links are drawn after it: wait for both.
        const state = await waitFor(async () => {
          const s = await frameState(app);
          return s.hash === hashOf(item.path) && s.active.length === 1 && s.active[0] === item.label && s;
        }, { timeout: 3000, what: `${item.path} with its link active` }).catch(() => frameState(app));
        assert.deepEqual(state.active, [item.label]);
        assert.deepEqual(state.activeWeights, state.links.map((label) => (label === item.label ? '500' : '400')));
      });
    }

    const byDigit = [...NAV_ITEMS].sort((a, b) => ((Number(a.digit) + 8) % 10) - ((Number(b.digit) + 8) % 10));
    for (const item of byDigit) {
      await t.test(`Control+${item.digit} opens ${item.path}`, async () => {
        await pressChord(app, Key.Ctrl, item.digit);
        await waitFor(async () => {
          const now = await frameState(app);
          return now.hash === hashOf(item.path) && now.active.includes(item.label);
        }, { timeout: 3000, what: item.path });
        assert.deepEqual((await frameState(app)).active, [item.label]);
      });
    }

    await t.test('Control with a digit works with the focus in a field, and types nothing into it', async () => {
      await app.browser.$('#topbar-tag-search').click();
      await pressChord(app, Key.Ctrl, '6');
      await waitFor(async () => (await frameState(app)).hash === '#/kasa', { timeout: 3000, what: '/kasa' });
      assert.equal(await app.browser.$('#topbar-tag-search').getValue(), '');
      await blurFields(app);
    });

    await t.test('F3 opens the sales page', async () => {
      await pressChord(app, Key.F3);
      await waitFor(async () => (await frameState(app)).hash === '#/satislar', { timeout: 3000, what: '/satislar' });
    });

    const notShortcuts = [
      { name: 'Control with Shift and a digit', keys: [Key.Ctrl, Key.Shift, '2'] },
      { name: 'Command with a digit', keys: [Key.Command, '2'] },
      { name: 'a digit alone', keys: ['2'] },
      { name: 'Command with K', keys: [Key.Command, 'k'] },
    ];
    for (const { name, keys } of notShortcuts) {
      await t.test(`${name} does nothing`, async () => {
        const before = await frameState(app);
        await pressChord(app, ...keys);
        await settle(400);
        const after = await frameState(app);
        assert.equal(after.hash, before.hash);
        assert.equal((await paletteState(app)).open, false);
      });
    }

    const sidebarToggles = [
      { name: 'Control+B', toggle: () => pressChord(app, Key.Ctrl, 'b') },
      { name: 'the top bar button "Kenar çubuğunu daralt"', toggle: () => app.browser.$('button[aria-label="Kenar çubuğunu daralt"]').click() },
    ];
    for (const { name, toggle } of sidebarToggles) {
      await t.test(`${name} collapses the sidebar to icons with tooltips, and expands it again`, async () => {
        await toggle();
        await waitForSidebarWidth(app, 52);
        let state = await frameState(app);
        assert.equal(state.collapsed, true);
        assert.deepEqual(state.linkTexts, NAV_ITEMS.map(() => ''), 'only icons show');
        assert.deepEqual(state.linkTitles, NAV_ITEMS.map((item) => item.label));
        assert.equal((await storedSettings(app)).sidebarCollapsed, '1');
        await toggle();
        await waitForSidebarWidth(app, 208);
        state = await frameState(app);
        assert.equal(state.collapsed, false);
        assert.deepEqual(state.linkTexts, NAV_ITEMS.map((item) => item.label));
        assert.deepEqual(state.linkTitles, NAV_ITEMS.map(() => null));
        assert.equal((await storedSettings(app)).sidebarCollapsed, '0');
      });
    }

    await t.test('Control+K opens the palette with an empty, focused input, its actions and seven pages', async () => {
      await pressChord(app, Key.Ctrl, 'k');
      const state = await waitForPalette(app, true);
      assert.equal(state.text, '');
      assert.equal(state.placeholder, 'IMEI, model, kişi veya komut yaz…');
      assert.equal(state.focused, true);
      assert.deepEqual(state.groups, [
        { heading: 'Aksiyonlar', items: ['Hızlı Alış', 'Temayı değiştir'] },
        { heading: 'Sayfalar', items: ['Dashboard', 'Telefonlar', 'Alışlar', 'Satışlar', 'Garanti', 'Kasa', 'Ayarlar'] },
      ]);
    });

    await t.test('typing "kasa" keeps the Kasa page, and Enter opens it and closes the palette', async () => {
      await typeKeys(app, 'kasa');
      const state = await waitFor(async () => {
        const s = await paletteState(app);
        return s.text === 'kasa' && s.groups.length === 1 && s;
      }, { timeout: 3000, what: 'the filtered list' });
      assert.deepEqual(state.groups, [{ heading: 'Sayfalar', items: ['Kasa'] }]);
      assert.equal(state.highlighted, 'Kasa');
      assert.equal((await frameState(app)).hash, '#/satislar');
      await pressChord(app, Key.Enter);
      await waitForPalette(app, false);
      assert.equal((await frameState(app)).hash, '#/kasa');
    });

    await t.test('a click on a page entry opens that page', async () => {
      await pressChord(app, Key.Ctrl, 'k');
      await waitForPalette(app, true);
      await app.browser.$('[cmdk-item][data-value="sayfa Garanti"]').click();
      await waitForPalette(app, false);
      assert.equal((await frameState(app)).hash, '#/garanti');
    });

    const closers = [
      { name: 'Control+K', close: () => pressChord(app, Key.Ctrl, 'k') },
      { name: 'Escape', close: () => pressChord(app, Key.Escape) },
      {
        name: 'a click on the backdrop',
        close: () => app.browser.action('pointer').move({ x: 40, y: 860 }).down().up().perform(),
      },
    ];
    for (const { name, close } of closers) {
      await t.test(`F4 opens the palette, F4 again keeps it open, and ${name} closes it`, async () => {
        await pressChord(app, Key.F4);
        await waitForPalette(app, true);
        await typeKeys(app, 'zq');
        await pressChord(app, Key.F4);
        await settle(300);
        const state = await paletteState(app);
        assert.equal(state.open, true);
        assert.equal(state.text, 'zq', 'F4 left the text as it was');
        assert.equal(state.empty, 'Sonuç yok.');
        await close();
        await waitForPalette(app, false);
        assert.equal((await frameState(app)).hash, '#/garanti', 'closing navigates nowhere');
      });
    }

    await t.test('the palette opens with an empty input after it was closed with text in it', async () => {
      await pressChord(app, Key.Ctrl, 'k');
      const state = await waitForPalette(app, true);
      assert.equal(state.text, '');
      await pressChord(app, Key.Escape);
      await waitForPalette(app, false);
    });

    await t.test('the tag search lists tagged live phones, newest first', async (tt) => {
      await insertPhones(app);
      const searches = [
        { typed: '12', rows: [['RAF-128', 'Deneme Marka Redmi Note 12', 'Satıldı'], ['RAF-120', 'Deneme Marka Galaxy S21', 'Stokta']] },
        { typed: ' 12 ', rows: [['RAF-128', 'Deneme Marka Redmi Note 12', 'Satıldı'], ['RAF-120', 'Deneme Marka Galaxy S21', 'Stokta']] },
        { typed: 'kutu', rows: [['KUTU-7', 'Markasız', 'Stokta']] },
        { typed: 'RAF-129', empty: 'Sonuç yok.' },
        { typed: 'yok-boyle', empty: 'Sonuç yok.' },
        { typed: '   ', list: null },
      ];
      for (const search of searches) {
        await tt.test(`"${search.typed}"`, async () => {
          await app.browser.$('#topbar-tag-search').setValue(search.typed);
          if (search.list === null) {
            // Blanks start no search, so there is nothing to settle: the list must simply not show.
            await settle();
            assert.equal((await tagSearchState(app)).list, null);
            return;
          }
          const state = await settledTagSearch(app, search.typed);
          if (search.rows) {
            assert.deepEqual(state.list, { state: 'done', rows: search.rows, empty: null });
          } else {
            assert.deepEqual(state.list, { state: 'done', rows: [], empty: search.empty });
          }
        });
      }
      await tt.test('a search that fails shows its error, not "Sonuç yok."', async () => {
        const db = await loadShopDatabase(app);
        // The search reads the brands beside the phones; without that table the database refuses it.
        await execute(app, db, 'ALTER TABLE brands RENAME TO brands_gone');
        try {
          // A text searched for the first time, so no earlier answer is still fresh in the cache.
          await app.browser.$('#topbar-tag-search').setValue('QX-1');
          const state = await settledTagSearch(app, 'QX-1');
          assert.equal(state.list.state, 'error');
          assert.deepEqual(state.list.rows, []);
          assert.match(state.list.empty, /^Arama yapılamadı: .*no such table: (main\.)?brands/);
        } finally {
          await execute(app, db, 'ALTER TABLE brands_gone RENAME TO brands');
        }
      });
      await tt.test('a click on a hit empties the box and closes the list', async () => {
        await app.browser.$('#topbar-tag-search').setValue('128');
        await waitFor(async () => (await tagSearchState(app)).list?.rows.length === 1, { timeout: 5000, what: 'one hit' });
        await app.browser.$('[role="listbox"] [role="option"]').click();
        await waitFor(async () => (await tagSearchState(app)).list === null, { timeout: 3000, what: 'the list to close' });
        assert.equal((await tagSearchState(app)).text, '');
      });
      await blurFields(app);
    });

    await t.test('a palette search that finds phones lists them above every action and page', async () => {
      await pressChord(app, Key.Ctrl, 'k');
      await waitForPalette(app, true);
      await typeKeys(app, 'redmi');
      const state = await waitFor(async () => {
        const s = await paletteState(app);
        return s.groups.some((g) => g.heading === 'Telefonlar') && s;
      }, { timeout: 5000, what: 'the phone group' });
      assert.deepEqual(state.groups.map((g) => g.heading), ['Telefonlar', 'Aksiyonlar', 'Sayfalar']);
      assert.deepEqual(state.groups[0].items, ['Deneme Marka Redmi Note 12']);
      assert.equal(state.groups[2].items.length, 7, 'no page is filtered away');
      await pressChord(app, Key.Escape);
      await waitForPalette(app, false);
    });

    // Each case types at a scanner's pace with nothing focused, unless it says otherwise, and names
    // the IMEIs whose "not registered" toast must follow, by their last six digits.
    const scans = [
      { name: 'fifteen digits of an unknown IMEI', keys: ['356789012345678'], toasts: ['345678'] },
      { name: 'fourteen digits, a pause, then fifteen', keys: ['11111111111111', 600, '490154203237518'], toasts: ['237518'] },
      // The first fifteen are a stocked phone's: its card opens, which leaves the capture free for the
      // next fifteen (an unknown IMEI would open the quick purchase, whose IMEI field takes the rest).
      { name: 'thirty digits: every fifteen are one scan', keys: [`${PHONES[0].imei1}352099001761499`], toasts: ['761499'] },
      { name: 'a letter among the digits', keys: ['3520990', 'a', '01761483'], toasts: [] },
      { name: 'Shift among the digits', keys: ['3520990', [Key.Shift], '01761482'], toasts: [] },
      { name: 'the IMEI of a stocked phone (opens its card, no toast)', keys: [PHONES[0].imei1], toasts: [] },
      { name: 'the second IMEI of a sold phone (opens its card, no toast)', keys: [PHONES[1].imei2], toasts: [] },
      { name: 'the IMEI of a deleted phone', keys: [PHONES[2].imei1], toasts: [PHONES[2].imei1.slice(-6)] },
      { name: 'fifteen digits typed into the tag search', focus: '#topbar-tag-search', keys: ['356789012345679'], toasts: [] },
    ];
    for (const scan of scans) {
      await t.test(`barcode capture: ${scan.name}`, async () => {
        const before = await toastTitles(app);
        if (scan.focus) await app.browser.$(scan.focus).click();
        else await blurFields(app);
        for (const step of scan.keys) {
          if (typeof step === 'number') await settle(step);
          else if (Array.isArray(step)) await pressChord(app, ...step);
          else assert.deepEqual(await scanKeys(app, step), [], `the page saw "${step}" at a scanner's pace`);
        }
        const expected = scan.toasts.map((six) => `${IMEI_PREFIX}${six}`);
        if (expected.length > 0) {
          await waitFor(async () => newScanToasts(before, await toastTitles(app)).length >= expected.length,
            { timeout: 5000, what: expected.join(', ') });
        }
        await settle();
        assert.deepEqual(newScanToasts(before, await toastTitles(app)), expected);
        if (scan.focus) {
          assert.equal(await app.browser.$(scan.focus).getValue(), scan.keys.join(''), 'the field took the digits');
          await clearField(app, scan.focus);
          await blurFields(app);
        }
        // An unknown IMEI opened the quick purchase (its IMEI field takes the next digits), a known
        // one the phone card: close them so the next case starts from the bare frame.
        await closeStockOverlays(app);
      });
    }

    await t.test('the frame in the light theme, then the dark one through the top bar, and back through the palette', async () => {
      // The toasts of the scans would cover the corner of the pictures.
      await waitFor(async () => (await toastTitles(app)).length === 0, { timeout: 8000, what: 'the toasts to go' });
      let state = await frameState(app);
      assert.equal(state.dark, false);
      assert.equal(state.themeButton, 'moon');
      assert.deepEqual(await frameColours(app), {
        body: 'rgb(248, 250, 252)', text: 'rgb(15, 23, 42)', sidebar: 'rgb(15, 23, 42)', topBar: 'rgb(255, 255, 255)',
      });
      await app.screenshot('frame-light');

      await app.browser.$('button[aria-label="Tema değiştir"]').click();
      await waitFor(async () => (await frameState(app)).dark, { timeout: 3000, what: 'the dark theme' });
      state = await frameState(app);
      assert.equal(state.themeButton, 'sun');
      assert.deepEqual(await frameColours(app), {
        body: 'rgb(11, 18, 32)', text: 'rgb(226, 232, 240)', sidebar: 'rgb(11, 18, 32)', topBar: 'rgb(17, 26, 46)',
      });
      assert.equal((await storedSettings(app)).theme, 'dark');
      await app.screenshot('frame-dark');

      await pressChord(app, Key.Ctrl, 'k');
      await waitForPalette(app, true);
      await typeKeys(app, 'tema');
      await waitFor(async () => (await paletteState(app)).highlighted === 'Temayı değiştir', { timeout: 3000, what: 'the theme entry' });
      await app.screenshot('palette-dark');
      await pressChord(app, Key.Enter);
      await waitForPalette(app, false);
      state = await frameState(app);
      assert.equal(state.dark, false);
      assert.equal(state.themeButton, 'moon');
      assert.equal((await storedSettings(app)).theme, 'light');
    });
  });
});
