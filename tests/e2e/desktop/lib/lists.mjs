// The pages' long lists as a person reads them: a list draws only the rows in view, so a row further
// down is found by scrolling to it, as a person does, not by searching the document.

// Scrolls the page's list a view at a time (from its top when `fromTop`), at most `views` views in
// one call, until a row matching `selector` that holds `text` is drawn. Answers {row} with the row
// scrolled into the middle of the view, {end} when the list ended without it, or {more} when the
// views ran out first. A list without a scroller of its own is searched as it stands.
function findByScrolling(selector, text, fromTop, views, done) {
  const match = () => [...document.querySelectorAll(selector)]
    .find((row) => !row.hasAttribute('data-list-spacer') && row.innerText.includes(text));
  const scroller = document.querySelector('[data-list-scroller]');
  const frames = (n, then) => (n === 0 ? then() : requestAnimationFrame(() => frames(n - 1, then)));
  let left = views;
  const step = () => {
    const row = match();
    if (row) {
      row.scrollIntoView({ block: 'center' });
      frames(2, () => done(match() ? { row: match() } : { more: true }));
      return;
    }
    if (!scroller || scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) {
      done({ end: true });
      return;
    }
    if (left-- === 0) {
      done({ more: true });
      return;
    }
    scroller.scrollTop += Math.max(scroller.clientHeight * 0.9, 1);
    // The scroll event, and the list's drawing of it, come before the next frame's callbacks.
    frames(1, step);
  };
  if (scroller && fromTop) scroller.scrollTop = 0;
  frames(2, step);
}

// The row of the page's list that holds `text` (and matches `selector`), scrolled into view; waits
// `timeout` for the list to load and to show it. A pass through the list, once begun, is finished
// however long a loaded machine makes it.
export async function scrollToRow(app, text, { selector = 'main tbody tr', timeout = 10_000 } = {}) {
  const deadline = Date.now() + timeout;
  let fromTop = true;
  for (;;) {
    const found = await app.browser.executeAsync(findByScrolling, selector, text, fromTop, 10);
    if (found.row) return app.browser.$(found.row);
    if (found.end && Date.now() > deadline) throw new Error(`no row holding "${text}" (${selector}) on the list after ${timeout} ms`);
    fromTop = Boolean(found.end);
  }
}

// Whether the list holds such a row anywhere, scrolling through it once.
export async function listHasRow(app, text, { selector = 'main tbody tr' } = {}) {
  for (let fromTop = true; ; fromTop = false) {
    const found = await app.browser.executeAsync(findByScrolling, selector, text, fromTop, 10);
    if (found.row) return true;
    if (found.end) return false;
  }
}

// How the page's list is drawn now: its rows in the document, the spacers' height, and how far below
// the top of the view the header stands (0 once the rows scroll under it).
export function listDrawing(app) {
  return app.browser.execute(() => {
    const scroller = document.querySelector('[data-list-scroller]');
    const rows = scroller.querySelectorAll('tbody tr:not([data-list-spacer])');
    const spacers = [...scroller.querySelectorAll('tbody tr[data-list-spacer]')];
    const head = scroller.querySelector('thead').getBoundingClientRect();
    return {
      drawn: rows.length,
      spacerHeight: spacers.reduce((sum, s) => sum + s.getBoundingClientRect().height, 0),
      scrollTop: scroller.scrollTop,
      headerTop: Math.round(head.top - scroller.getBoundingClientRect().top),
      headers: [...scroller.querySelectorAll('thead th')].map((th) => th.textContent.trim()),
    };
  });
}
