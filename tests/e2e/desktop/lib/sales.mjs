// The sales pages as a person at the counter sees and uses them: the checkout's fields and preview,
// the rows of the sales, warranty and pending-payments lists. Phones reach the stock through the
// real purchase command, as the quick purchase dialog sends it.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { clearField } from './frame.mjs';
import { waitFor } from './proc.mjs';

const run = promisify(execFile);

// Buys phone number `n` (IMEI 35693803564nnnn) for `price` kuruş and answers its id.
export function buyPhone(app, n, { price = 1_000_000, ...extra } = {}) {
  return app.invoke('save_purchase', {
    args: {
      imei: `35693803564${String(n).padStart(4, '0')}`, brandName: 'Deneme Marka', model: `Model ${n}`, storageGb: 128, color: 'Siyah',
      cosmeticGrade: 'İyi', region: 'domestic', price, paymentMethod: 'cash', paymentLabel: 'Nakit', ...extra,
    },
  });
}

// The input of the field whose caption reads `label` (the caption and the input share one label).
export function fieldSelector(label) {
  return `//label[span[normalize-space()="${label}"]]//input`;
}

// Types `text` into the input found by `selector`, over whatever it held.
export async function typeInto(app, selector, text) {
  await clearField(app, selector);
  if (text !== '') await app.browser.$(selector).addValue(text);
}

// What the checkout shows: the selected phone, the two amounts, the open amount, the payment
// choice pressed, and the preview's lines by their label.
export function checkoutState(app) {
  return app.browser.execute(() => {
    const input = (label) => [...document.querySelectorAll('label')]
      .find((l) => l.querySelector('span')?.textContent.trim() === label)?.querySelector('input') ?? null;
    const preview = document.querySelector('[aria-label="Kar Hesabı"]');
    const lines = {};
    for (const value of preview?.querySelectorAll('[data-label]') ?? []) lines[value.dataset.label] = value.textContent;
    return {
      selected: document.querySelector('[data-testid="selected-phone"]')?.innerText.split('\n')[0] ?? null,
      price: input('Toplam Satış Tutarı (₺)')?.value ?? null,
      paid: input('Alınan Ödeme (₺)')?.value ?? null,
      paidDisabled: input('Alınan Ödeme (₺)')?.disabled ?? null,
      open: document.querySelector('[data-testid="open-amount"]')?.textContent ?? null,
      payment: document.querySelector('[aria-label="Ödeme Türü"] [aria-pressed="true"]')?.textContent ?? null,
      preview: lines,
      stock: [...document.querySelectorAll('[aria-label="Satılacak Telefon"] button[data-phone-id]')].map((b) => Number(b.dataset.phoneId)),
    };
  });
}

// Waits until the checkout shows `want` (a predicate over checkoutState) and answers that state.
export async function waitForCheckout(app, want, what) {
  try {
    return await waitFor(async () => {
      const state = await checkoutState(app);
      return want(state) && state;
    }, { timeout: 10_000, interval: 100, what });
  } catch (error) {
    // Where the window is instead, so a checkout that never came says what came in its place.
    const where = await app.browser.execute(() => ({
      hash: location.hash,
      dialog: document.querySelector('[role="dialog"], [role="alertdialog"]')?.innerText.slice(0, 200) ?? null,
      heading: document.querySelector('main h1')?.textContent ?? null,
    }));
    error.message += `; the window shows ${JSON.stringify({ ...where, checkout: await checkoutState(app) })}`;
    throw error;
  }
}

// The rows of the table on the page: each row's data attributes and its cells' texts.
export function tableRows(app) {
  return app.browser.execute(() => [...document.querySelectorAll('main table tbody tr:not([data-list-spacer])')].map((tr) => ({
    saleId: tr.dataset.saleId ? Number(tr.dataset.saleId) : null,
    phoneId: tr.dataset.phoneId ? Number(tr.dataset.phoneId) : null,
    cells: [...tr.children].map((td) => td.innerText.trim()),
  })));
}

// Waits until the table's rows satisfy `want` and answers them.
export function waitForRows(app, want, what) {
  return waitFor(async () => {
    const rows = await tableRows(app);
    return want(rows) && rows;
  }, { timeout: 10_000, interval: 100, what });
}

// Renders the first page of a PDF file to a PNG beside `png` with pdftoppm and answers its path.
export async function renderFirstPage(pdf, png) {
  const stem = png.replace(/\.png$/, '');
  await run('pdftoppm', ['-png', '-r', '110', '-f', '1', '-l', '1', '-singlefile', pdf, stem], { timeout: 30_000 });
  const file = `${stem}.png`;
  if (!fs.existsSync(file)) throw new Error(`pdftoppm wrote no ${path.basename(file)}`);
  return file;
}

// The text of a PDF file as pdftotext reads it, page by page in layout order.
export async function pdfText(pdf) {
  const { stdout } = await run('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { timeout: 30_000 });
  return stdout;
}

const MM_PER_POINT = 25.4 / 72;

// The words of a PDF file's first page as pdftotext places them: each word's text and its box in
// millimetres from the page's top-left corner.
export async function pdfWords(pdf) {
  const { stdout } = await run('pdftotext', ['-bbox', '-f', '1', '-l', '1', '-enc', 'UTF-8', pdf, '-'], { timeout: 30_000 });
  const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  return [...stdout.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(([, xMin, yMin, xMax, yMax, text]) => ({
      text: unescape(text),
      xMin: Number(xMin) * MM_PER_POINT, yMin: Number(yMin) * MM_PER_POINT,
      xMax: Number(xMax) * MM_PER_POINT, yMax: Number(yMax) * MM_PER_POINT,
    }));
}

// Page size of the first page in PostScript points, as pdfinfo reports it.
export async function pdfPageSize(pdf) {
  const { stdout } = await run('pdfinfo', [pdf], { timeout: 30_000 });
  const match = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(stdout);
  if (!match) throw new Error(`pdfinfo gave no page size:\n${stdout}`);
  return { width: Number(match[1]), height: Number(match[2]) };
}

// Closes every toast on screen with its own close button, as a person clears the corner before
// reaching the buttons under it.
export async function closeToasts(app) {
  await app.browser.execute(() => {
    for (const close of document.querySelectorAll('[role="status"] button[aria-label="Kapat"]')) close.click();
  });
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('[role="status"]').length === 0),
    { timeout: 5000, interval: 50, what: 'the toasts to close' });
}
