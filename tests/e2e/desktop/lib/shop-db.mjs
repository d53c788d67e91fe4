// The shop database reached the way the interface reaches it: through the SQL bridge of the
// started application's own page.
export const DB_URL = 'sqlite:kivo.db';

// Loads (creating and migrating) the shop database and answers the handle every later call names.
export function loadShopDatabase(app) {
  return app.invoke('plugin:sql|load', { db: DB_URL });
}

// The rows of one select; `values` bind to $1, $2, … by position.
export function select(app, db, query, values = []) {
  return app.invoke('plugin:sql|select', { db, query, values });
}

// The single row of a select that must find exactly one.
export async function selectOne(app, db, query, values = []) {
  const rows = await select(app, db, query, values);
  if (rows.length !== 1) throw new Error(`expected one row, got ${rows.length}: ${query}`);
  return rows[0];
}

// Runs one statement and answers {rowsAffected, lastInsertId}.
export async function execute(app, db, query, values = []) {
  const [rowsAffected, lastInsertId] = await app.invoke('plugin:sql|execute', { db, query, values });
  return { rowsAffected, lastInsertId };
}

// How many rows each of the trade's tables holds, to show that a refusal wrote nothing.
export async function tradeCounts(app, db) {
  const tables = ['phones', 'brands', 'contacts', 'acquisitions', 'sales', 'phone_checks', 'ledger_entries', 'till_entries'];
  const query = `SELECT ${tables.map((t) => `(SELECT COUNT(*) FROM ${t}) AS ${t}`).join(', ')}`;
  return selectOne(app, db, query);
}
