// The settings page in the real window: the theme switch, the shop profile saved through the
// native command (trimmed, refused without a name), the data folder and the version it shows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import {
  Key, blurFields, clearField, frameState, pressChord, homeWithShop, shopProfileFile, shopProfileText, storedSettings, waitForFrame,
} from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { buttonsByText, dropToasts, openPageFromSidebar, toasts, waitForToastOf } from './lib/screen.mjs';
import { VERSION, dataDir } from './lib/shop-files.mjs';

const shop = { companyName: 'Karadeniz Telefon', ownerName: 'Zeynep Kaya', phone: '0555 000 00 00', city: 'Samsun', completed: true };

const FIELDS = [
  { key: 'companyName', id: 'settings-company', label: 'Firma / Dükkân Adı' },
  { key: 'ownerName', id: 'settings-owner', label: 'Yetkili Kişi' },
  { key: 'phone', id: 'settings-phone', label: 'Telefon' },
  { key: 'city', id: 'settings-city', label: 'İl / İlçe' },
];

// The profile section as the user sees it: the four inputs, the error line and the save button.
// (No key of the answer may be named "error": the driver client takes such an answer for a failure.)
function profileSection(app) {
  return app.browser.execute((fields) => {
    const card = document.getElementById(fields[0].id)?.closest('section');
    const values = Object.fromEntries(fields.map((f) => [f.key, document.getElementById(f.id)?.value ?? null]));
    const labels = fields.map((f) => document.querySelector(`label[for="${f.id}"]`)?.textContent ?? null);
    const disabled = fields.map((f) => document.getElementById(f.id)?.disabled ?? null);
    const errorLine = card?.querySelector('p.text-destructive')?.textContent ?? null;
    const save = [...(card?.querySelectorAll('button') ?? [])].map((b) => ({ text: b.innerText.trim(), disabled: b.disabled }));
    return { values, labels, disabled, errorLine, save };
  }, FIELDS);
}

// What a paste puts into a text field of the window: the clipboard as the desktop hands it out,
// read through a real Control+V into the top bar's tag search box, which is emptied afterwards.
async function pastedText(app) {
  await clearField(app, '#topbar-tag-search');
  await pressChord(app, Key.Ctrl, 'v');
  const text = await waitFor(() => app.browser.execute(() => document.getElementById('topbar-tag-search').value),
    { timeout: 3000, what: 'the paste' });
  await clearField(app, '#topbar-tag-search');
  await blurFields(app);
  return text;
}

async function typeInto(app, id, text) {
  await clearField(app, `#${id}`);
  if (text !== '') await app.browser.$(`#${id}`).addValue(text);
}

function themeButton(app) {
  return app.browser.execute(() => {
    const button = [...document.querySelectorAll('main section button')]
      .find((b) => ['Koyu tema', 'Açık tema'].includes(b.innerText.trim()));
    return button ? { text: button.innerText.trim(), icon: button.querySelector('svg')?.getAttribute('class') ?? '' } : null;
  });
}

test('the settings page switches the theme and saves the shop profile', { timeout: 120_000 }, async (t) => {
  const home = homeWithShop('ayarlar-sayfasi', shop);
  await withApp({ name: 'settings-page', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await openPageFromSidebar(app, 'Ayarlar', '/ayarlar');

    await t.test('the profile section shows the saved profile in its four labelled inputs', async () => {
      const section = await waitFor(async () => {
        const s = await profileSection(app);
        return s.values.companyName === shop.companyName && s;
      }, { timeout: 5000, what: 'the profile to load' });
      assert.deepEqual(section.values, { companyName: shop.companyName, ownerName: shop.ownerName, phone: shop.phone, city: shop.city });
      assert.deepEqual(section.labels, FIELDS.map((f) => f.label));
      assert.deepEqual(section.disabled, [false, false, false, false]);
      assert.deepEqual(section.save, [{ text: 'Kaydet', disabled: false }]);
      assert.equal(section.errorLine, null);
    });

    // Each click names the theme it switches to, and the store keeps the choice for the next start.
    const themeSteps = [
      { before: 'Koyu tema', dark: true, stored: 'dark', after: 'Açık tema' },
      { before: 'Açık tema', dark: false, stored: 'light', after: 'Koyu tema' },
    ];
    for (const step of themeSteps) {
      await t.test(`"${step.before}" switches to the ${step.stored} theme`, async () => {
        assert.equal((await themeButton(app))?.text, step.before);
        await app.browser.$(`button=${step.before}`).click();
        await waitFor(async () => (await frameState(app)).dark === step.dark, { timeout: 3000, what: 'the theme to change' });
        assert.equal((await themeButton(app))?.text, step.after);
        assert.equal((await frameState(app)).themeButton, step.dark ? 'sun' : 'moon', 'the top bar follows');
        assert.equal((await storedSettings(app)).theme, step.stored);
      });
    }

    await t.test('a save trims the texts, shows them so and says "Firma bilgileri kaydedildi."', async () => {
      await dropToasts(app);
      await typeInto(app, 'settings-company', '  Çınar Telefon  ');
      await typeInto(app, 'settings-city', ' Trabzon / Ortahisar ');
      await app.browser.$('button=Kaydet').click();
      const shown = await waitForToastOf(app, 'success', 'Firma bilgileri kaydedildi.');
      assert.equal(shown.length, 1, JSON.stringify(shown));
      const section = await profileSection(app);
      assert.deepEqual(section.values, { companyName: 'Çınar Telefon', ownerName: shop.ownerName, phone: shop.phone, city: 'Trabzon / Ortahisar' });
      assert.equal(section.errorLine, null);
      // `completed` goes back as it was loaded, so the first-run decision stays.
      assert.equal(fs.readFileSync(shopProfileFile(home), 'utf8'),
        shopProfileText({ ...shop, companyName: 'Çınar Telefon', city: 'Trabzon / Ortahisar' }));
    });

    await t.test('a save without a shop name shows "Firma adı boş olamaz." under the inputs and saves nothing', async () => {
      const before = fs.readFileSync(shopProfileFile(home), 'utf8');
      await dropToasts(app);
      await typeInto(app, 'settings-company', '   ');
      await app.browser.$('button=Kaydet').click();
      const section = await waitFor(async () => {
        const s = await profileSection(app);
        return s.errorLine !== null && s;
      }, { timeout: 5000, what: 'the error line' });
      assert.equal(section.errorLine, 'Firma adı boş olamaz.');
      assert.equal(section.values.companyName, '   ', 'the edit stays in the input');
      assert.deepEqual(section.save, [{ text: 'Kaydet', disabled: false }]);
      assert.deepEqual(await toasts(app), [], 'no toast');
      assert.equal(fs.readFileSync(shopProfileFile(home), 'utf8'), before);
    });

    await t.test('the data folder section shows the data folder and copies its path', async () => {
      const box = await waitFor(() => app.browser.execute(() => {
        const copy = document.querySelector('button[aria-label="Yolu kopyala"]');
        const text = copy?.parentElement?.querySelector('.font-mono')?.textContent ?? null;
        return text && text !== '…' && { text, disabled: copy.disabled };
      }), { timeout: 5000, what: 'the data folder path' });
      assert.deepEqual(box, { text: dataDir(home), disabled: false });
      await dropToasts(app);
      await app.browser.$('button[aria-label="Yolu kopyala"]').click();
      const shown = await waitForToastOf(app, 'info', 'Klasör yolu kopyalandı');
      assert.deepEqual(shown, [{ kind: 'info', title: 'Klasör yolu kopyalandı' }]);
      assert.equal(await pastedText(app), dataDir(home), 'what the clipboard holds after the copy');
    });

    await t.test('a clipboard that refuses the path says so instead of claiming the copy', async () => {
      await app.browser.execute(() => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException('Pano kilitli', 'NotAllowedError'));
      });
      await dropToasts(app);
      await app.browser.$('button[aria-label="Yolu kopyala"]').click();
      const shown = await waitForToastOf(app, 'error', 'Klasör yolu kopyalanamadı');
      assert.deepEqual(shown, [{ kind: 'error', title: 'Klasör yolu kopyalanamadı' }]);
      await app.browser.execute(() => { delete navigator.clipboard.writeText; });
    });

    await t.test('the updates and about sections show the running version', async () => {
      const texts = await waitFor(() => app.browser.execute(() => {
        // The innermost lines only: an enclosing block's text begins the same way.
        const all = [...document.querySelectorAll('main section div')].map((d) => d.textContent);
        const current = all.find((x) => /^Mevcut Sürüm \S+$/.test(x)) ?? null;
        const about = all.find((x) => /^Sürüm \S+$/.test(x)) ?? null;
        return current && about && !current.endsWith('…') && !about.endsWith('…') && { current, about };
      }), { timeout: 5000, what: 'the version' });
      assert.deepEqual(texts, { current: `Mevcut Sürüm ${VERSION}`, about: `Sürüm ${VERSION}` });
      assert.deepEqual(await buttonsByText(app, ['Güncellemeleri Kontrol Et']), { 'Güncellemeleri Kontrol Et': { count: 1, disabled: false } });
    });
  });
});
