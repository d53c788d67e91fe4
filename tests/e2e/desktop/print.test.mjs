// The till printed to a PDF file through GTK's own print dialog, the first time after the start:
// printing only begins once the dialog has closed, so the printout must still be in the page then.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { withApp } from './lib/app.mjs';
import { printToFile } from './lib/file-chooser.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { openPageFromSidebar } from './lib/screen.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';

const run = promisify(execFile);

// Today's till rows, each with a note of its own to find on paper: short enough to keep to one line
// of its cell, and without a Latin "i", which the printed font draws with a glyph of the Turkish
// form that the text layer does not map back.
const ENTRIES = [
  ['in', 'cash', 150000, '[Aksesuar] Kılıf', '+₺1.500'],
  ['out', 'cash', 25050, '[Kargo] Aras kargo', '-₺250,50'],
  ['in', 'transfer', 990000, '[Ulaşım] Otobüs', '+₺9.900'],
];

const printoutShown = (app) => app.browser.execute(() => !!document.querySelector('[data-testid="till-printout"]'));

test('the first print after the start puts the till\'s rows into the PDF', { timeout: 180_000 }, async () => {
  await withApp({ name: 'print', home: homeWithShop('yazdir') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    for (const [direction, method, amount, note] of ENTRIES) {
      await execute(app, db, `INSERT INTO till_entries (date, direction, method, amount, ref_type, note)
        VALUES (datetime('now', 'localtime', '-1 minutes'), $1, $2, $3, 'manual', $4)`, [direction, method, amount, note]);
    }
    const pid = app.applicationProcesses()[0];
    await openPageFromSidebar(app, 'Kasa', '/kasa');
    await waitFor(() => app.browser.execute((n) => document.querySelectorAll('[data-till-row]').length === n, ENTRIES.length),
      { timeout: 10_000, what: 'the till rows on screen' });

    const target = path.join(app.home, 'kasa-raporu.pdf');
    await app.browser.$('button[title="Rapor olarak yazdır / PDF kaydet"]').click();
    await printToFile(pid, 'Print', target);
    await waitFor(() => fs.existsSync(target) && fs.statSync(target).size > 0, { timeout: 20_000, what: `the printout ${target}` });
    // The printout leaves the page once the printing has ended.
    await waitFor(async () => !(await printoutShown(app)), { timeout: 20_000, what: 'the printout to go after printing' });

    const { stdout: text } = await run('pdftotext', ['-layout', '-enc', 'UTF-8', target, '-'], { encoding: 'utf8' });
    assert.match(text, /Gün Sonu Raporu \(Bugün\)/, `the report's title is on paper:\n${text}`);
    const lines = text.split('\n');
    for (const [, , , note, amount] of ENTRIES) {
      assert.ok(lines.some((line) => line.includes(note) && line.includes(amount)), `the row "${note}" ${amount} is on paper:\n${text}`);
    }
    assert.match(text, /3 adet/);
  });
});
