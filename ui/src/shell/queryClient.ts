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
