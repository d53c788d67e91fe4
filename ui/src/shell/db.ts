// Data access over the SQL bridge. One load of the shop database serves the whole life of the page:
// the first caller starts it and every later caller, concurrent ones included, waits for that same
// load. A failed load stays, so every later call fails the same way until the page is reloaded.
import { sqlExecute, sqlLoad, sqlSelect, type ExecuteResult, type SqlRow, type SqlValue } from "../bridge";

export const DB_URL = "sqlite:kivo.db";

let dbHandle: Promise<string> | undefined;

/** The database handle; loads (creating and migrating) the database on the first call only. */
export function getDb(): Promise<string> {
  dbHandle ??= sqlLoad(DB_URL);
  return dbHandle;
}

/**
 * Runs one select; `values` bind to $1, $2, … by position (one placeholder may repeat). A read
 * still in flight when a newer read with the same `cancelKey` begins is cancelled in the database
 * and rejects.
 */
export async function dbSelect<Row = SqlRow>(query: string, values: SqlValue[] = [], cancelKey?: string): Promise<Row[]> {
  const db = await getDb();
  return sqlSelect<Row>(db, query, values, cancelKey);
}

/** The first row of the select, or null. Adds no LIMIT: the statement brings its own. */
export async function dbSelectOne<Row = SqlRow>(query: string, values: SqlValue[] = []): Promise<Row | null> {
  const rows = await dbSelect<Row>(query, values);
  return rows.length > 0 ? rows[0] : null;
}

/** Runs one statement, committed by itself; nothing groups calls into a transaction. */
export async function dbExecute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
  const db = await getDb();
  return sqlExecute(db, query, values);
}

export type { ExecuteResult, SqlRow, SqlValue };
