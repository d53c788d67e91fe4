// Answers the SQL bridge by the statement's text: the first route whose text occurs in the query
// gives the rows (or a function of the bound values does). A select no route knows answers no rows;
// an execute answers one changed row. Everything else goes to `rest`.
import type { Answer } from "./fakeBridge";

type Values = unknown[];
export type SelectRoute = [contains: string, rows: unknown[] | ((values: Values) => unknown)];

export function answerSql(routes: SelectRoute[], rest: Answer = () => null): Answer {
  return (cmd, args) => {
    if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
    if (cmd === "plugin:sql|execute") return [1, 1];
    if (cmd !== "plugin:sql|select") return rest(cmd, args);
    const query = String(args.query);
    const route = routes.find(([contains]) => query.includes(contains));
    if (!route) return [];
    const rows = route[1];
    return typeof rows === "function" ? rows((args.values as Values) ?? []) : rows;
  };
}
