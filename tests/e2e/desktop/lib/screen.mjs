// What the settings and data management pages show, read from a started application's page the
// way a person reads the screen: buttons by their text, toasts with their kind, the open dialogs.
import { waitFor } from './proc.mjs';

// Opens a page through its sidebar link and waits until the route has changed to it.
export async function openPageFromSidebar(app, label, path) {
  await app.browser.$(`aside nav a[aria-label="${label}"]`).click();
  await waitFor(() => app.browser.execute((hash) => location.hash === hash, `#${path}`),
    { timeout: 5000, interval: 50, what: `the route ${path}` });
}

// The toasts on screen, oldest first: {kind, title}; those passed over by dropToasts are left out.
export function toasts(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[role="status"]:not([data-e2e-seen])')]
    .map((card) => ({ kind: card.dataset.kind ?? null, title: card.querySelector('span')?.textContent ?? '' })));
}

// Waits until a toast of this kind and title shows, and answers every toast then on screen.
export function waitForToastOf(app, kind, title, { timeout = 10_000 } = {}) {
  return waitFor(async () => {
    const shown = await toasts(app);
    return shown.some((t) => t.kind === kind && t.title === title) && shown;
  }, { timeout, interval: 50, what: `the ${kind} toast "${title}"` });
}

// Waits until some toast of this kind shows, and answers the first such one.
export function waitForToastKind(app, kind, { timeout = 10_000 } = {}) {
  return waitFor(async () => (await toasts(app)).find((t) => t.kind === kind),
    { timeout, interval: 50, what: `a ${kind} toast` });
}

// Closes every toast card now on screen with its own close button, so that `toasts` answers only
// those that come after. The cards go after 6 s by themselves, but a test that repeats an action
// cannot wait that long each time, and on a quick run the cards left standing pile up over the
// buttons the next steps click. A card is marked as well, for the moment until it has gone.
export async function dropToasts(app) {
  await app.browser.execute(() => {
    for (const card of document.querySelectorAll('[role="status"]')) {
      card.setAttribute('data-e2e-seen', '');
      card.querySelector('button[aria-label="Kapat"]')?.click();
    }
  });
}

// The open dialogs of the page (role "dialog"): title, body text and footer buttons.
export function openDialogs(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[role="dialog"]')].map((dialog) => {
    const [header, body, footer] = dialog.children;
    return {
      title: header?.firstElementChild?.textContent ?? '',
      text: body?.innerText ?? '',
      width: Math.round(dialog.getBoundingClientRect().width),
      buttons: footer ? [...footer.querySelectorAll('button')].map((b) => ({ text: b.innerText.trim(), disabled: b.disabled })) : [],
    };
  }));
}

// Waits until a dialog with this title is open (answering it) or, with `open` false, until none is.
export function waitForDialog(app, title, { open = true, timeout = 10_000 } = {}) {
  return waitFor(async () => {
    const found = (await openDialogs(app)).find((d) => d.title === title);
    if (open) return found;
    return !found;
  }, { timeout, interval: 50, what: open ? `the dialog "${title}"` : `the dialog "${title}" to close` });
}

// The buttons of the page whose text is one of `texts`: {text: {count, disabled}}, where disabled
// is true only when every such button is disabled.
export function buttonsByText(app, texts) {
  return app.browser.execute((wanted) => {
    const found = {};
    for (const button of document.querySelectorAll('button')) {
      const text = button.innerText.trim();
      if (!wanted.includes(text)) continue;
      const entry = found[text] ?? { count: 0, disabled: true };
      entry.count += 1;
      entry.disabled = entry.disabled && button.disabled;
      found[text] = entry;
    }
    return found;
  }, texts);
}

// Clicks the one enabled button that reads exactly `text` (inside the dialog on top when `inDialog`:
// the last one, since a dialog draws itself at the end of the body, after the phone card it may
// have been opened from).
export async function clickButton(app, text, { inDialog = false } = {}) {
  let scope = app.browser;
  if (inDialog) {
    const dialogs = await app.browser.$$('[role="dialog"]');
    if (dialogs.length === 0) throw new Error(`no dialog is open to click "${text}" in`);
    scope = dialogs[dialogs.length - 1];
  }
  const button = await scope.$(`button=${text}`);
  await button.waitForEnabled({ timeout: 5000, timeoutMsg: `the button "${text}" stays disabled` });
  // In the middle of the view, so no toast or bar along an edge of the window takes the click.
  await button.scrollIntoView({ block: 'center' });
  await button.click();
}
