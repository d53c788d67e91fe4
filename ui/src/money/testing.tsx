// Renders one money page with a fresh query cache and a fake bridge whose statements the test
// answers by their text, the way the SQL bridge would.
import type { ComponentType } from "react";
import { act, render, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { createQueryClient } from "../shell/queryClient";
import { useUiStore } from "../shell";
import { installFakeBridge, type Answer } from "../test/fakeBridge";

export type SqlAnswer = (query: string, values: unknown[], kind: "select" | "execute") => unknown;

export interface Landing {
  path: string;
  state: unknown;
}

const uiStart = useUiStore.getState();

/** The route the page navigated to last, with its state. */
export const landed: Landing = { path: "", state: null };

function LocationProbe() {
  const location = useLocation();
  landed.path = location.pathname;
  landed.state = location.state;
  return null;
}

export function renderMoneyPage(Page: ComponentType, path: string, sql: SqlAnswer, other: Answer = () => null) {
  useUiStore.setState(uiStart, true);
  const client = createQueryClient();
  // The page keeps the shell's one retry; the tests need not wait for it.
  client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
  const bridge = installFakeBridge((cmd, args) => {
    if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
    if (cmd === "plugin:sql|select") return sql(String(args.query), args.values as unknown[], "select");
    if (cmd === "plugin:sql|execute") return sql(String(args.query), args.values as unknown[], "execute");
    return other(cmd, args);
  });
  const view = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <LocationProbe />
        <Routes>
          <Route path={path} element={<Page />} />
          <Route path="*" element={<div data-testid="elsewhere" />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  // Settled: no statement running and no part of the page still waiting for its chunk. A part that
  // has just drawn starts its statements in its effects, so the check is made again after those.
  const busy = () => client.isFetching() > 0 || document.querySelector('[aria-busy="true"]') !== null;
  const settled = async () => {
    do {
      await waitFor(() => {
        if (busy()) throw new Error("statements or chunks still loading");
      });
      await act(async () => {});
    } while (busy());
  };
  return { bridge, client, view, settled };
}

/** A statement's answer chosen by a piece of its text; anything unmatched answers no rows. */
export function byText(table: [string, unknown][]): SqlAnswer {
  return (query) => {
    for (const [piece, answer] of table) {
      if (query.includes(piece)) {
        if (answer instanceof Error) throw answer.message;
        return typeof answer === "function" ? (answer as () => unknown)() : answer;
      }
    }
    return [];
  };
}
