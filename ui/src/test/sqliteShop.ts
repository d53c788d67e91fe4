// A real shop database for interface tests: a file built by our own migrations, and a bridge stand-in
// whose SQL commands run there through the sqlite3 program, so a page's own statements and the
// order it binds their values in meet the real schema and views. Node tests only.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Answer } from "./fakeBridge";

// The tests run from the interface's folder, beside the migrations' one.
const MIGRATIONS = resolve(process.cwd(), "../migrations");

type Value = number | string | null;

/** A value as an SQL literal; integers stay integers, texts are quoted. */
function literal(value: unknown): string {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return Number.isInteger(value) ? String(value) : String(value);
  if (typeof value === "boolean") return value ? "1" : "0";
  return `'${String(value).replace(/'/g, "''")}'`;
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

function runScript(file: string, text: string): string {
  return execFileSync("sqlite3", ["-bail", file], { input: text, encoding: "utf8" });
}

// The migrated database is made once per test file and copied for each shop.
let migrated: string | undefined;
function migratedDatabase(): string {
  if (migrated) return migrated;
  const file = join(mkdtempSync(join(tmpdir(), "kivo-ui-migrated-")), "kivo.db");
  const texts = readdirSync(MIGRATIONS)
    .filter((name) => name.endsWith(".sql"))
    .sort()
    // Each in its own transaction, as the migrator runs them (some close it to rebuild a table).
    .map((name) => `BEGIN;\n${readFileSync(join(MIGRATIONS, name), "utf8")}\nCOMMIT;`);
  runScript(file, ["PRAGMA foreign_keys = ON;", ...texts].join("\n"));
  migrated = file;
  return file;
}

export class SqliteShop {
  readonly folder = mkdtempSync(join(tmpdir(), "kivo-ui-shop-"));
  readonly file = join(this.folder, "kivo.db");

  constructor() {
    copyFileSync(migratedDatabase(), this.file);
  }

  private script(text: string): string {
    return runScript(this.file, text);
  }

  /** Runs a fixture's statements in one go, with foreign keys on. */
  exec(statements: string): void {
    this.script(`PRAGMA foreign_keys = ON;\n${statements}`);
  }

  /** Runs one statement with its values bound by position ($1 or ?1 or the n-th bare ?). */
  private run(query: string, values: readonly unknown[], tail: string): unknown[] {
    const bindings = values.map((v, i) => `('?${i + 1}', ${literal(v)}), ('$${i + 1}', ${literal(v)})`).join(", ");
    const text = [
      "PRAGMA foreign_keys = ON;",
      ".parameter init",
      bindings ? `INSERT INTO temp.sqlite_parameters (key, value) VALUES ${bindings};` : "",
      ".mode json",
      numberBareParameters(query.trim().replace(/;\s*$/, "")) + ";",
      tail,
    ].join("\n");
    const output = this.script(text).trim();
    // Each statement that yields rows prints one JSON array of its own.
    return output === "" ? [] : (JSON.parse(`[${output.replace(/\]\s*\[/g, "],[")}]`) as unknown[]);
  }

  select<Row = Record<string, Value>>(query: string, values: readonly unknown[] = []): Row[] {
    const [rows] = this.run(query, values, "");
    return (rows as Row[] | undefined) ?? [];
  }

  /** Runs a statement that changes data and answers as the SQL plug-in does: [rows affected, last insert id]. */
  execute(query: string, values: readonly unknown[] = []): [number, number] {
    const printed = this.run(query, values, "SELECT changes() AS changed, last_insert_rowid() AS id;");
    const last = printed.at(-1) as { changed: number; id: number }[];
    return [last[0].changed, last[0].id];
  }

  /** The SQL plug-in's three commands over this file; everything else goes to `rest`. */
  answer(rest: Answer = () => null): Answer {
    return (cmd, args) => {
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      if (cmd === "plugin:sql|select") return this.select(String(args.query), (args.values as unknown[]) ?? []);
      if (cmd === "plugin:sql|execute") return this.execute(String(args.query), (args.values as unknown[]) ?? []);
      return rest(cmd, args);
    };
  }

  remove(): void {
    rmSync(this.folder, { recursive: true, force: true });
  }
}
