// The interface frame as a person at the counter sees it: the first-run form, the sidebar, the top
// bar, the toasts and the palette, read from the page of a started application, and the keyboard
// driven the way a person (or a barcode scanner) types.
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'webdriverio';
import { freshHome } from './app.mjs';
import { sleep, waitFor } from './proc.mjs';
import { dataDir, IDENTIFIER } from './shop-files.mjs';

export { Key };

// The sidebar's ten links in their order, with the digit that Control plus it opens.
export const NAV_ITEMS = [
  { path: '/', label: 'Dashboard', digit: '1' },
  { path: '/telefonlar', label: 'Telefonlar', digit: '2' },
  { path: '/alislar', label: 'Alışlar', digit: '3' },
  { path: '/satislar', label: 'Satışlar', digit: '4' },
  { path: '/garanti', label: 'Garanti', digit: '5' },
  { path: '/bekleyen-odemeler', label: 'Bekleyen Ödemeler', digit: '9' },
  { path: '/kasa', label: 'Kasa', digit: '6' },
  { path: '/gecmis-raporlar', label: 'Geçmiş Raporlar', digit: '0' },
  { path: '/ayarlar', label: 'Ayarlar', digit: '7' },
  { path: '/veri-yonetimi', label: 'Veri Yönetimi', digit: '8' },
];

// The shop profile file's path in a HOME.
export function shopProfileFile(home) {
  return path.join(dataDir(home), 'firma.json');
}

// The text the application writes into "firma.json": the five keys in the record's order,
// two-space indent, letters outside ASCII as they are, no line feed at the end.
export function shopProfileText({ companyName, ownerName, phone, city, completed }) {
  return JSON.stringify({ companyName, ownerName, phone, city, completed }, null, 2);
}

// A fresh HOME whose shop profile is already complete, so its first start shows the frame.
export function homeWithShop(label, profile = {}) {
  const home = freshHome(label);
  fs.mkdirSync(dataDir(home), { recursive: true });
  fs.writeFileSync(shopProfileFile(home), shopProfileText({
    companyName: 'Karadeniz Telefon', ownerName: 'Zeynep Kaya', phone: '0555 000 00 00', city: 'Samsun', completed: true,
    ...profile,
  }));
  return home;
}

// Where the web view keeps the page's local storage under a HOME.
export function webDataDir(home) {
  return path.join(home, 'Library', 'WebKit', IDENTIFIER);
}

// Waits until the start-up splash has gone; while it shows it takes every click.
export async function waitForSplashGone(app, { timeout = 5000 } = {}) {
  await waitFor(() => app.browser.execute(() => !document.querySelector('[data-testid="splash"]')),
    { timeout, interval: 50, what: 'the splash to go' });
}

// True while the first-run form shows: its shop-name field and its heading.
export function showsFirstRunForm(app) {
  return app.browser.execute(() => !!document.getElementById('firma')
    && [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Hoş geldiniz'));
}

// Waits for the first-run form and then for the splash above it to go.
export async function waitForFirstRunForm(app) {
  await waitFor(() => showsFirstRunForm(app), { timeout: 10_000, interval: 100, what: 'the first-run form' });
  await waitForSplashGone(app);
}

// Waits for the frame: the sidebar with its ten links, and the splash gone.
export async function waitForFrame(app) {
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('aside nav a').length === 10),
    { timeout: 10_000, interval: 100, what: 'the frame with its sidebar' });
  await waitForSplashGone(app);
}

// Reloads the page onto a route without a page, so the next open starts with an empty query cache
// and nothing of a page drawn, and waits for the frame.
export async function reloadCold(app) {
  await app.browser.execute(() => {
    window.__beforeReload = true;
    location.hash = '#/bos-sayfa';
    // After the script has answered, so the driver does not lose its reply to the navigation.
    setTimeout(() => location.reload(), 0);
  });
  // A fresh document has no mark; while it is being replaced the driver may refuse to run a script.
  await waitFor(() => app.browser.execute(() => window.__beforeReload === undefined && document.readyState === 'complete')
    .catch(() => false), { timeout: 30_000, interval: 50, what: 'the reloaded page' });
  await waitForFrame(app);
}

// What the frame shows right now: the route, the sidebar and the theme.
export function frameState(app) {
  return app.browser.execute(() => {
    const aside = document.querySelector('aside');
    const links = [...document.querySelectorAll('aside nav a')];
    return {
      hash: location.hash,
      links: links.map((a) => a.getAttribute('aria-label')),
      linkTexts: links.map((a) => a.innerText.trim()),
      linkTitles: links.map((a) => a.getAttribute('title')),
      active: links.filter((a) => a.getAttribute('aria-current') === 'page').map((a) => a.getAttribute('aria-label')),
      activeWeights: links.map((a) => getComputedStyle(a).fontWeight),
      collapsed: aside ? aside.dataset.collapsed === 'true' : null,
      sidebarWidth: aside ? Math.round(aside.getBoundingClientRect().width) : null,
      dark: document.documentElement.classList.contains('dark'),
      themeButton: document.querySelector('button[aria-label="Tema değiştir"]')?.dataset.themeIcon ?? null,
      pageArea: document.querySelector('main')?.childElementCount ?? null,
      firstRunForm: !!document.getElementById('firma'),
    };
  });
}

// Waits until the sidebar has settled at its collapsed or expanded width (it moves over 200 ms).
export async function waitForSidebarWidth(app, width) {
  await waitFor(async () => (await frameState(app)).sidebarWidth === width,
    { timeout: 3000, interval: 50, what: `the sidebar to be ${width} px wide` });
}

// The three values the interface keeps in the web view's local storage, as raw texts.
export function storedSettings(app) {
  return app.browser.execute(() => ({
    theme: localStorage.getItem('theme'),
    sidebarCollapsed: localStorage.getItem('sidebarCollapsed'),
    privacyMode: localStorage.getItem('privacyMode'),
  }));
}

// The computed colours of the page and the sidebar, as "rgb(r, g, b)" texts.
export function frameColours(app) {
  return app.browser.execute(() => ({
    body: getComputedStyle(document.body).backgroundColor,
    text: getComputedStyle(document.body).color,
    sidebar: getComputedStyle(document.querySelector('aside')).backgroundColor,
    topBar: getComputedStyle(document.querySelector('header')).backgroundColor,
  }));
}

// The titles of the toasts on screen, oldest first.
export function toastTitles(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[role="status"]')]
    .map((card) => card.querySelector('span')?.textContent ?? ''));
}

// Starts watching, inside the page, for a toast with exactly this title: the page's own clock
// notes when one is added and when it is taken away, however late the driver looks. Read the
// notes with toastLife().
export function watchToastLife(app, title) {
  return app.browser.execute((wanted) => {
    const life = { cameAt: null, wentAt: null };
    window.__toastLife = life;
    const shown = () => [...document.querySelectorAll('[role="status"]')]
      .some((card) => (card.querySelector('span')?.textContent ?? '') === wanted);
    const observer = new MutationObserver(() => {
      const now = performance.now();
      const on = shown();
      if (life.cameAt === null && on) life.cameAt = now;
      else if (life.cameAt !== null && !on) {
        life.wentAt = now;
        observer.disconnect();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    return shown();
  }, title);
}

// The notes of watchToastLife(): when the toast came and went, on the page's clock (null: not yet).
export function toastLife(app) {
  return app.browser.execute(() => window.__toastLife ?? null);
}

// Waits until a toast with exactly this title shows, and answers every title then on screen.
export async function waitForToast(app, title, { timeout = 5000 } = {}) {
  return waitFor(async () => {
    const titles = await toastTitles(app);
    return titles.includes(title) && titles;
  }, { timeout, interval: 50, what: `the toast "${title}"` });
}

// Presses the keys together, in order, and lets them go in the opposite order: a chord such as
// Control+K. Key names are webdriverio's `Key` values or single characters.
export async function pressChord(app, ...keys) {
  const action = app.browser.action('key');
  for (const key of keys) action.down(key);
  action.pause(10);
  for (const key of [...keys].reverse()) action.up(key);
  await action.perform(true);
}

// Types the text one key at a time, each key down and up before the next, `gapMs` apart; a
// scanner types this way, only faster than a person.
export async function typeKeys(app, text, { gapMs = 0 } = {}) {
  const action = app.browser.action('key');
  for (const char of text) {
    action.down(char).up(char);
    if (gapMs > 0) action.pause(gapMs);
  }
  await action.perform(true);
}

// Moves the focus out of every field, as a click on an empty part of the page would.
export async function blurFields(app) {
  await app.browser.execute(() => {
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  });
}

// Empties a text field the way a person does, so the page sees the change: select all, delete.
export async function clearField(app, selector) {
  await app.browser.$(selector).click();
  await pressChord(app, Key.Ctrl, 'a');
  await pressChord(app, Key.Backspace);
}

// The open command palette: its input's text and focus, and the entries it lists per group.
export function paletteState(app) {
  return app.browser.execute(() => {
    const root = document.querySelector('[cmdk-root]');
    if (!root) return { open: false };
    const input = root.querySelector('[cmdk-input]');
    const groups = [...root.querySelectorAll('[cmdk-group]')]
      .filter((g) => !g.hidden && g.querySelector('[cmdk-item]'))
      .map((g) => ({
        heading: g.querySelector('[cmdk-group-heading]')?.textContent ?? '',
        items: [...g.querySelectorAll('[cmdk-item]')].map((item) => item.innerText.split('\n')[0].trim()),
      }));
    return {
      open: true,
      text: input?.value ?? null,
      placeholder: input?.getAttribute('placeholder') ?? null,
      focused: document.activeElement === input,
      groups,
      highlighted: root.querySelector('[cmdk-item][data-selected="true"]')?.innerText.split('\n')[0].trim() ?? null,
      empty: root.querySelector('[cmdk-empty]')?.textContent ?? null,
    };
  });
}

// Waits until the palette shows (or not) and answers its state.
export async function waitForPalette(app, open) {
  return waitFor(async () => {
    const state = await paletteState(app);
    return state.open === open && state;
  }, { timeout: 3000, interval: 50, what: open ? 'the palette to open' : 'the palette to close' });
}

// Lets the interface act on what was just typed before a test concludes that nothing happened.
export function settle(ms = 800) {
  return sleep(ms);
}
