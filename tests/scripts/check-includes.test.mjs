// scripts/check-includes against small source trees written here: each case is a tree that keeps
// the layering, plus at most one file that may break it. The script must pass the tree that keeps
// it and name the file, line and module of an include that breaks it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

const root = path.resolve(import.meta.dirname, '..', '..');

// A tree in which every include goes downward or stays in its module.
const CLEAN = {
  'util/result.h': '#pragma once\n',
  'db/db.h': '#pragma once\n#include "util/result.h"\n',
  'shell/shell.h': '#pragma once\n#include "db/db.h"\n',
  'store/store.h': '#pragma once\n#include "db/db.h"\n',
  'trade/trade.h': '#pragma once\n#include "db/db.h"\n',
  'server/server.h': '#pragma once\n#include "trade/trade.h"\n',
  'server/tls/tls.cpp': '#include "server/server.h"\n#include "tls.h"\n',
  'server/tls/tls.h': '#pragma once\n',
  'app/app.h': '#pragma once\n#include "shell/shell.h"\n#include "server/server.h"\n#include "store/store.h"\n',
  'main.cpp': '#include "app/app.h"\n#include <vector>\n',
};

function check(extra) {
  const src = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-check-includes-'));
  try {
    for (const [name, text] of Object.entries({ ...CLEAN, ...extra })) {
      fs.mkdirSync(path.dirname(path.join(src, name)), { recursive: true });
      fs.writeFileSync(path.join(src, name), text);
    }
    const run = spawnSync(path.join(root, 'scripts', 'check-includes'), [src], { encoding: 'utf8' });
    return { status: run.status, found: run.stdout.split('\n').filter((l) => l.includes(': ') && !l.startsWith('check-includes')) };
  } finally {
    fs.rmSync(src, { recursive: true, force: true });
  }
}

const cases = [
  { what: 'a tree that keeps the layering', extra: {}, found: [] },
  {
    what: 'the base reaching up into the shop',
    extra: { 'db/pool.cpp': '#include "db/db.h"\n\n#include "server/server.h"\n' },
    found: ['db/pool.cpp:3: db includes "server/server.h" of server'],
  },
  {
    what: 'the shell reaching into the shop',
    extra: { 'shell/bridge.cpp': '#include "store/store.h"\n' },
    found: ['shell/bridge.cpp:1: shell includes "store/store.h" of store'],
  },
  {
    what: 'the shop reaching into the shell',
    extra: { 'store/pool.cpp': '  #  include "shell/shell.h"\n' },
    found: ['store/pool.cpp:1: store includes "shell/shell.h" of shell'],
  },
  {
    what: 'one part of the shop reaching sideways into another',
    extra: { 'trade/purchase.cpp': '#include "trade/trade.h"\n#include "store/store.h"\n' },
    found: ['trade/purchase.cpp:2: trade includes "store/store.h" of store'],
  },
  {
    what: 'a header named from its own folder, up and out of its module',
    extra: { 'store/backup.cpp': '#include "../shell/shell.h"\n' },
    found: ['store/backup.cpp:1: store includes "../shell/shell.h" of shell'],
  },
  {
    what: 'a folder the layering does not know',
    extra: { 'extra/thing.cpp': '#include "util/result.h"\n' },
    found: ['extra/thing.cpp: the folder extra/ is no module the layering knows'],
  },
];

describe('check-includes', () => {
  for (const { what, extra, found } of cases) {
    test(what, () => {
      const run = check(extra);
      assert.deepEqual(run.found, found);
      assert.equal(run.status, found.length ? 1 : 0);
    });
  }
});
