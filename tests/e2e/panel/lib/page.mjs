// The panel as a person on the phone sees it: screens, fields by their caption, cards, the toast.
import { waitFor } from '../../desktop/lib/proc.mjs';

// The element `locate(arg)` finds in the page, waited for: WebdriverIO's own function selector
// passes no arguments.
async function found(browser, locate, arg) {
  const reference = await waitFor(() => browser.execute(locate, arg), { timeout: 5000, what: `the element for "${arg}"` });
  return browser.$(reference);
}

export function screenState(browser) {
  return browser.execute(() => {
    const shown = (id) => { const node = document.getElementById(id); return !!node && !node.hidden; };
    const line = document.getElementById('pairError');
    return {
      pair: shown('pair'), app: shown('app'), sheet: shown('sheet'), hash: location.hash,
      title: document.getElementById('viewTitle').textContent, pairMessage: line.hidden ? '' : line.textContent,
      token: localStorage.getItem('kivo.token'), deviceName: localStorage.getItem('kivo.deviceName'),
    };
  });
}

export async function waitForScreen(browser, probe, what) {
  return waitFor(async () => { const s = await screenState(browser); return probe(s) ? s : null; }, { timeout: 10_000, what });
}

// The input or select of the field whose caption is `caption`, inside the sheet when it is open.
export async function fieldControl(browser, caption) {
  return found(browser, (wanted) => {
    const sheet = document.getElementById('sheet');
    const scope = sheet.hidden ? document : sheet;
    const label = [...scope.querySelectorAll('label.field')].find((l) => l.querySelector('.caption').textContent === wanted);
    return label ? label.querySelector('input, select') : null;
  }, caption);
}

export async function fill(browser, caption, text) {
  const control = await fieldControl(browser, caption);
  await control.clearValue();
  if (text !== '') await control.setValue(text);
}

export async function choose(browser, caption, optionText) {
  const control = await fieldControl(browser, caption);
  await control.selectByVisibleText(optionText);
}

export function fieldValue(browser, caption) {
  return fieldControl(browser, caption).then((c) => c.getValue());
}

// The visible button, card or link with exactly this text (a card by its title).
export async function tap(browser, text) {
  const target = await found(browser, (wanted) => {
    const sheet = document.getElementById('sheet');
    const scope = sheet.hidden ? document.getElementById('app') : sheet;
    const candidates = [...scope.querySelectorAll('button, a')].filter((n) => n.offsetParent !== null);
    return candidates.find((n) => n.textContent.trim() === wanted)
      || candidates.find((n) => n.querySelector('.card-title')?.textContent === wanted) || null;
  }, text);
  // Centred first: at the edge of the screen the fixed tab bar lies over the lowest button.
  await browser.execute((node) => node.scrollIntoView({ block: 'center' }), target);
  await target.click();
}

// Clicks the open sheet's close button once the sheet has finished rising: a click aimed at the
// button while the panel still slides up lands beside it on a loaded machine.
export async function closeSheetByButton(browser) {
  await waitFor(() => browser.execute(() => {
    const panel = document.querySelector('#sheet:not([hidden]) .sheet-panel');
    return !!panel && panel.getAnimations().every((a) => a.playState === 'finished');
  }), { timeout: 5000, what: 'the sheet to finish rising' });
  await browser.$('#sheet .sheet-head [data-close]').click();
}

export function cards(browser) {
  return browser.execute(() => [...document.querySelectorAll('#view .card')].map((c) => ({
    title: c.querySelector('.card-title')?.textContent ?? '',
    sub: c.querySelector('.card-sub')?.textContent ?? '',
    value: c.querySelector('.card-value')?.textContent ?? '',
    valueClass: c.querySelector('.card-value')?.className ?? '',
  })));
}

export function kpis(browser) {
  return browser.execute(() => Object.fromEntries([...document.querySelectorAll('#view .kpi')].map((k) => [
    k.querySelector('.kpi-label').textContent, k.querySelector('.kpi-value').textContent.replace(/\u00a0/g, ' '),
  ])));
}

export function sheetText(browser) {
  return browser.execute(() => ({
    title: document.getElementById('sheetTitle').textContent,
    problem: [...document.querySelectorAll('#sheetBody .error-line')].filter((n) => !n.hidden).map((n) => n.textContent).join(''),
    body: document.getElementById('sheetBody').textContent,
  }));
}

export function viewError(browser) {
  return browser.execute(() => [...document.querySelectorAll('#view .error-line, #view .error-box')]
    .filter((n) => !n.hidden).map((n) => n.textContent).join(''));
}

export async function waitForToast(browser, text) {
  return waitFor(() => browser.execute(() => {
    const t = document.getElementById('toast');
    return t.hidden ? '' : t.textContent;
  }).then((shown) => shown === text), { timeout: 8000, what: `the toast "${text}"` });
}

// Waits until the view has finished loading (no busy mark, no placeholders).
export async function settled(browser) {
  await waitFor(() => browser.execute(() => {
    const view = document.getElementById('view');
    return !view.querySelector('.busy') && !view.querySelector('.skeleton');
  }), { timeout: 8000, what: 'the view to load' });
}

// Wraps the page's fetch: every call's method, API path and query is recorded, the paths named in
// `window.__answers` get that value as their answer without asking the server, and the answers of
// the paths named in `window.__holdMs` are held back that many milliseconds (a slow computer).
// A held answer's path goes into `window.__delivered` once the panel has its body in hand: what
// the panel does with it runs before the browser's next task, so a check made after
// `delivered()` sees its outcome. All of it lasts until the page reloads.
export function watchFetch(browser) {
  return browser.execute(() => {
    if (window.__fetches) return;
    window.__fetches = [];
    window.__holdMs = {};
    window.__delivered = [];
    window.__answers = {};
    const real = window.fetch.bind(window);
    window.fetch = async (input, init = {}) => {
      const url = new URL(String(input), location.href);
      const path = url.pathname.replace(/^\/api\/v1/, '');
      window.__fetches.push({ method: init.method || 'GET', path, query: Object.fromEntries(url.searchParams) });
      if (window.__answers[path]) {
        return new Response(JSON.stringify(window.__answers[path]), { status: 200, headers: { 'Content-Type': 'application/json' } });
      }
      const reply = await real(input, init);
      const hold = window.__holdMs[path];
      if (!hold) return reply;
      await new Promise((resolve) => setTimeout(resolve, hold));
      const text = reply.text.bind(reply);
      reply.text = async () => {
        const body = await text();
        window.__delivered.push(path);
        return body;
      };
      return reply;
    };
  });
}

// Waits until the panel has read the held answer of `path`.
export function delivered(browser, path) {
  return waitFor(() => browser.execute((p) => window.__delivered.includes(p), path), { timeout: 10_000, what: `the held answer of ${path}` });
}

export function fetches(browser) {
  return browser.execute(() => window.__fetches ?? []);
}

// Answers the page's requests for `path` with `value` from here on, as if the server had sent it.
export function answerWith(browser, path, value) {
  return browser.execute((p, v) => { window.__answers[p] = v; }, path, value);
}

export function holdAnswers(browser, path, ms) {
  return browser.execute((p, delay) => { window.__holdMs[p] = delay; }, path, ms);
}

export async function go(browser, hash) {
  await browser.execute((h) => { location.hash = h; }, hash);
  await waitFor(() => browser.execute(() => location.hash).then((h) => h === hash), { what: hash });
  await settled(browser);
}
