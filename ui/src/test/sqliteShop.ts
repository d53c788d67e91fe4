// A real shop database for interface tests: one built by our own migrations, with the SQL plug-in's
// own text function, and a bridge stand-in whose SQL commands run there, so a page's own statements
// and the order it binds their values in meet the real schema and views. Node tests only.
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import initSqlJs, { type BindParams, type Database, type SqlValue } from "sql.js";
import type { Answer } from "./fakeBridge";

// The tests run from the interface's folder, beside the migrations' one.
const MIGRATIONS = resolve(process.cwd(), "../migrations");

const SQL = await initSqlJs({ locateFile: (name) => createRequire(import.meta.url).resolve(`sql.js/dist/${name}`) });

type Value = number | string | null;

/**
 * The plug-in's lower_contains(text, part): 1 when the text lower-cased holds the part as it is, 0
 * when not, null when either is null; a number is read as its text. The plug-in lower-cases by
 * Unicode's full, locale-independent mapping ("İ" becomes "i" and a combining dot above, a final
 * "Σ" becomes "ς"), which is the rule of the page's own toLowerCase().
 */
export function lowerContains(text: SqlValue, part: SqlValue): number | null {
  if (text === null || part === null) return null;
  return String(text).toLowerCase().includes(String(part)) ? 1 : 0;
}

/**
 * A value as the engine here binds it: a number that fits in 32 bits as an INTEGER, any other as a
 * REAL (the plug-in binds every integral number as an INTEGER; a column's INTEGER affinity makes
 * the two the same once stored), a truth value as 1 or 0.
 */
function bound(value: unknown): SqlValue {
  if (value === undefined || value === null) return null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "number" || typeof value === "string") return value;
  return String(value);
}

/** Numbers each bare "?" outside quoted texts as the position it takes, as SQLite itself would. */
function numberBareParameters(query: string): string {
  let next = 0;
  let out = "";
  let quote: string | null = null;
  for (let i = 0; i < query.length; i++) {
    const c = query[i];
    if (quote) {
      if (c === quote) quote = null;
      out += c;
    } else if (c === "'" || c === '"') {
      quote = c;
      out += c;
    } else if (c === "?" && !/[0-9]/.test(query[i + 1] ?? "")) {
      out += `?${++next}`;
    } else {
      out += c;
    }
  }
  return out;
}

/** The statement, its bare "?" numbered, and its values by name ($1 or ?1), each under both names. */
function prepared(query: string, values: readonly unknown[]): { text: string; params: BindParams } {
  const params: Record<string, SqlValue> = {};
  values.forEach((value, i) => {
    params[`$${i + 1}`] = bound(value);
    params[`?${i + 1}`] = bound(value);
  });
  return { text: numberBareParameters(query.trim().replace(/;\s*$/, "")), params };
}

// The migrated database is made once per test file and copied for each shop.
let migrated: Uint8Array | undefined;
function migratedDatabase(): Uint8Array {
  if (migrated) return migrated;
  const db = new SQL.Database();
  db.exec("PRAGMA foreign_keys = ON;");
  for (const name of readdirSync(MIGRATIONS)
    .filter((n) => n.endsWith(".sql"))
    .sort()) {
    // Each in its own transaction, as the migrator runs them (some close it to rebuild a table).
    db.exec(`BEGIN;\n${readFileSync(join(MIGRATIONS, name), "utf8")}\nCOMMIT;`);
  }
  migrated = db.export();
  db.close();
  return migrated;
}

export class SqliteShop {
  private readonly db: Database;

  constructor() {
    this.db = new SQL.Database(migratedDatabase());
    this.db.exec("PRAGMA foreign_keys = ON;");
    this.db.create_function("lower_contains", lowerContains);
  }

  /** Runs a fixture's statements in one go. */
  exec(statements: string): void {
    this.db.exec(statements);
  }

  select<Row = Record<string, Value>>(query: string, values: readonly unknown[] = []): Row[] {
    const { text, params } = prepared(query, values);
    const statement = this.db.prepare(text);
    try {
      statement.bind(params);
      const rows: Row[] = [];
      while (statement.step()) rows.push(statement.getAsObject() as Row);
      return rows;
    } finally {
      statement.free();
    }
  }

  /** Runs a statement that changes data and answers as the SQL plug-in does: [rows affected, last insert id]. */
  execute(query: string, values: readonly unknown[] = []): [number, number] {
    const { text, params } = prepared(query, values);
    this.db.run(text, params);
    const changed = this.db.getRowsModified();
    const [[id]] = this.db.exec("SELECT last_insert_rowid()")[0].values as number[][];
    return [changed, id];
  }

  /** The SQL plug-in's three commands over this database; everything else goes to `rest`. */
  answer(rest: Answer = () => null): Answer {
    return (cmd, args) => {
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      if (cmd === "plugin:sql|select") return this.select(String(args.query), (args.values as unknown[]) ?? []);
      if (cmd === "plugin:sql|execute") return this.execute(String(args.query), (args.values as unknown[]) ?? []);
      return rest(cmd, args);
    };
  }

  remove(): void {
    this.db.close();
  }
}
