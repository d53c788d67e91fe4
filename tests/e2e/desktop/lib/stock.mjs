// The stock side of the window as a person uses it: the quick purchase dialog's fields, the phone
// card and the phones and purchases pages, plus purchases recorded straight through the bridge so a
// test can start from a shop that already has phones.
import { clearField, Key, pressChord, typeKeys, waitForPalette } from './frame.mjs';
import { sleep, waitFor } from './proc.mjs';

// A purchase record as the dialog sends it; `overrides` replace single keys.
export function purchaseArgs(overrides = {}) {
  return {
    imei: null, brandId: null, brandName: 'Apple', model: 'iPhone 13', color: null, storageGb: 128,
    cosmeticGrade: 'İyi', batteryHealth: 90, region: 'domestic', notes: null, etiketNumarasi: null,
    warrantyUntil: null, checks: [], contactId: null, contactName: null, contactPhone: null,
    price: 1_000_000, paymentMethod: 'cash', paymentLabel: 'Nakit',
    ...overrides,
  };
}

// Records a purchase through the bridge and answers the phone id.
export function buy(app, overrides = {}) {
  return app.invoke('save_purchase', { args: purchaseArgs(overrides) });
}

// Sells a phone through the bridge for cash and answers the sale id.
export function sell(app, phoneId, price = 1_500_000) {
  return app.invoke('save_sale', {
    args: {
      phoneId, price, amountPaid: price, paymentMethod: 'cash', paymentLabel: 'Nakit', customerName: null,
      customerPhone: null, notes: null, commissionType: null, commissionValue: null,
    },
  });
}

// The input with this placeholder (inside the open dialog or card when there is one).
export function byPlaceholder(app, placeholder) {
  return app.browser.$(`input[placeholder="${placeholder}"]`);
}

// Clicks the field and types into it key by key, as a person does; `clear` empties it first.
export async function typeInto(app, placeholder, text, { clear = false } = {}) {
  const selector = `input[placeholder="${placeholder}"]`;
  if (clear) await clearField(app, selector);
  else await app.browser.$(selector).click();
  await typeKeys(app, text);
}

// Saves the open quick purchase with Control+Enter.
export function saveWithCtrlEnter(app) {
  return pressChord(app, Key.Ctrl, Key.Enter);
}

// What the quick purchase dialog shows now, or null when it is closed.
export function quickPurchaseState(app) {
  return app.browser.execute(() => {
    const form = document.querySelector('[data-testid="quick-purchase"]');
    if (!form) return null;
    const imei = form.querySelector('input[placeholder^="15 haneli IMEI"]');
    const dialog = form.closest('[role="dialog"]');
    const save = [...dialog.querySelectorAll('button')].find((b) =>
      ['Alışı Kaydet', 'Yeniden Al (Yeni Tur)', 'Kaydediliyor…'].includes(b.innerText.trim()));
    return {
      imei: imei.value,
      imeiFocused: document.activeElement === imei,
      notice: form.querySelector('[data-testid="known-phone"]')?.innerText ?? null,
      save: save ? { text: save.innerText.trim(), disabled: save.disabled } : null,
      brand: form.querySelector('input[placeholder="Seçin ya da yazın…"]').value,
      model: form.querySelector('input[placeholder^="Örn: iPhone"]').value,
    };
  });
}

export function waitForQuickPurchase(app, predicate = (s) => s !== null, what = 'the quick purchase') {
  return waitFor(async () => {
    const state = await quickPurchaseState(app);
    return predicate(state) && (state ?? true);
  }, { timeout: 10_000, interval: 50, what });
}

// What the phone card shows now, or null when it is closed.
export function cardState(app) {
  return app.browser.execute(() => {
    const drawer = document.querySelector('[data-testid="phone-drawer"]');
    if (!drawer) return null;
    const text = (sel) => drawer.querySelector(sel)?.innerText ?? null;
    return {
      title: text('[data-testid="card-title"]'),
      header: drawer.querySelector('aside > div')?.innerText ?? '',
      money: [...drawer.querySelectorAll('[data-testid="money-strip"] > div')].map((cell) =>
        cell.lastElementChild.innerText),
      quality: text('[data-testid="quality-card"]'),
      expenses: [...drawer.querySelectorAll('[data-testid="expense-row"]')].map((row) => row.innerText.replace(/\s+/g, ' ').trim()),
      expenseTotal: text('[data-testid="expense-total"]'),
      loading: drawer.innerText.includes('Yükleniyor…'),
    };
  });
}

export async function waitForCard(app, predicate = (s) => s !== null && !s.loading, what = 'the phone card') {
  try {
    return await waitFor(async () => {
      const state = await cardState(app);
      return predicate(state) && (state ?? true);
    }, { timeout: 10_000, interval: 50, what });
  } catch (error) {
    error.message += `; the card shows ${JSON.stringify(await cardState(app))}`;
    throw error;
  }
}

// Clicks a button of the card by its accessible name (aria-label) or its text.
export async function clickInCard(app, name) {
  const drawer = app.browser.$('[data-testid="phone-drawer"] aside');
  const labelled = await drawer.$(`button[aria-label="${name}"]`);
  const button = (await labelled.isExisting()) ? labelled : await drawer.$(`button=${name}`);
  await button.waitForEnabled({ timeout: 5000, timeoutMsg: `the card's button "${name}" stays disabled` });
  // The drawer slides in; a click aimed while it moves lands beside the button on a loaded machine.
  await waitFor(() => app.browser.execute(() => {
    const aside = document.querySelector('[data-testid="phone-drawer"] aside');
    return !aside || aside.getAnimations({ subtree: true }).every((a) => a.playState !== 'running');
  }), { timeout: 5000, interval: 20, what: 'the card to stop moving' });
  await button.click();
}

// The rows of the phones page as shown: the text of each cell.
export function phoneRows(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[data-testid="phone-row"]')]
    .map((row) => [...row.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
}

// The phone page's tab pills: {label: count}.
export function tabCounts(app) {
  return app.browser.execute(() => Object.fromEntries([...document.querySelectorAll('[data-testid="phones-page"] [role="tab"]')]
    .map((tab) => [tab.firstChild.textContent, Number(tab.querySelector('[data-testid^="count-"]').textContent)])));
}

// The purchases page's rows: the text of each cell.
export function purchaseRows(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[data-testid="purchase-row"]')]
    .map((row) => [...row.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
}

// Switches the theme the way the top bar does, and waits until the page is dark (or light).
export async function setTheme(app, dark) {
  const isDark = () => app.browser.execute(() => document.documentElement.classList.contains('dark'));
  if ((await isDark()) !== dark) await app.browser.$('button[aria-label="Tema değiştir"]').click();
  await waitFor(async () => (await isDark()) === dark, { timeout: 3000, interval: 50, what: 'the theme to switch' });
}

// Switches the theme through the command palette, which opens above the phone card, so the card
// stays open (its backdrop covers the top bar's theme button).
export async function setThemeFromPalette(app, dark) {
  const isDark = () => app.browser.execute(() => document.documentElement.classList.contains('dark'));
  if ((await isDark()) === dark) return;
  await pressChord(app, Key.Ctrl, 'k');
  await waitForPalette(app, true);
  await typeKeys(app, 'tema');
  await pressChord(app, Key.Enter);
  await waitFor(async () => (await isDark()) === dark, { timeout: 3000, interval: 50, what: 'the theme to switch' });
}

// Closes the quick purchase dialog and the phone card, whichever are open, with Escape as a
// person would (the dialog first, then the card under it).
export async function closeStockOverlays(app) {
  const open = () => app.browser.execute(() =>
    !!document.querySelector('[data-testid="quick-purchase"], [data-testid="phone-drawer"]'));
  for (let i = 0; i < 3 && (await open()); i += 1) {
    await pressChord(app, Key.Escape);
    await sleep(150);
  }
  await waitFor(async () => !(await open()), { timeout: 3000, interval: 50, what: 'the stock overlays to close' });
}
