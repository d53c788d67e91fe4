// The accessibility checker inside the real window: the interface's own copy of axe-core is loaded
// into the page and run there, where the engine lays the page out (so rules that need sizes and
// scrolling, which jsdom cannot judge, are judged).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiRequire = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../../../../ui/package.json'));
const axeSource = fs.readFileSync(uiRequire.resolve('axe-core/axe.min.js'), 'utf8');

// The elements (CSS selectors) under `root` that break each of the named rules; empty when none does.
export async function axeViolations(app, rules, root = 'body') {
  await app.browser.execute((source) => {
    if (!window.axe) new Function(source)();
  }, axeSource);
  return app.browser.executeAsync((wanted, scope, done) => {
    window.axe.run(document.querySelector(scope), { runOnly: { type: 'rule', values: wanted }, resultTypes: ['violations'] })
      .then((result) => done(Object.fromEntries(result.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(' '))]))))
      .catch((error) => done({ error: String(error) }));
  }, rules, root);
}
