import { QueryClient } from "@tanstack/react-query";

/** The one query cache: results fresh for 5000 ms, no refetch on focus, one retry after a failure. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 5000, refetchOnWindowFocus: false, retry: 1 },
    },
  });
}

export const queryClient = createQueryClient();

/**
 * How long the cache keeps an entry keyed by a text being typed once no screen shows it: not at
 * all. Typed key by key, every text on the way is a key of its own, and each was kept with its rows
 * for the default five minutes: a trade typed at the counter left some thirty of them. The empty
 * text is a screen's own list and keeps the default.
 */
export function typedTextGcTime(text: string): number | undefined {
  return text.trim() === "" ? undefined : 0;
}
