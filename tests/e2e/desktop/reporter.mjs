// Reporter for node's test runner: one line per case, the failures in full, and a closing
// "N passed, N failed" line. A test that only groups subtests is not counted itself unless it
// fails for a reason of its own (a hook, a time-out, its own assertion).
import path from 'node:path';
import { inspect } from 'node:util';

function describeError(error) {
  const cause = error?.cause ?? error;
  if (cause instanceof Error) return cause.stack ?? String(cause);
  return inspect(cause, { depth: 4 });
}

function indent(text, by = '    ') {
  return String(text).split('\n').map((line) => by + line).join('\n');
}

export default async function* reporter(source) {
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  const deepestSeen = new Map(); // file -> nesting of the previous finished test
  const failures = [];

  for await (const event of source) {
    const { type, data } = event;
    if (type === 'test:stdout' || type === 'test:stderr') {
      yield data.message;
      continue;
    }
    if (type !== 'test:pass' && type !== 'test:fail') continue;
    const file = data.file ?? '';
    const previous = deepestSeen.get(file) ?? -1;
    deepestSeen.set(file, data.nesting);
    const isGroup = data.details?.type === 'suite' || previous > data.nesting;
    const pad = '  '.repeat(data.nesting);
    const ms = Math.round(data.details?.duration_ms ?? 0);
    if (type === 'test:pass') {
      if (data.skip || data.todo) {
        skipped += 1;
        yield `${pad}- ${data.name} (skipped)\n`;
      } else if (isGroup) {
        yield `${pad}${data.name} (${ms} ms)\n`;
      } else {
        passed += 1;
        yield `${pad}✔ ${data.name} (${ms} ms)\n`;
      }
      continue;
    }
    const reason = data.details?.error?.failureType;
    if (isGroup && reason === 'subtestsFailed') {
      yield `${pad}${data.name} (${ms} ms)\n`;
      continue;
    }
    failed += 1;
    yield `${pad}✖ ${data.name} (${ms} ms)\n`;
    failures.push({ name: data.name, file: path.basename(file), error: describeError(data.details?.error) });
  }

  for (const failure of failures) {
    yield `\nFAILED ${failure.file}: ${failure.name}\n${indent(failure.error)}\n`;
  }
  yield `\n${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}\n`;
}
