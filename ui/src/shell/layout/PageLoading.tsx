/**
 * What the page area holds while a page's chunk is still loading: the bare page area and
 * nothing else, so that no message or empty list shows for a moment before the page draws.
 */
export function PageLoading() {
  return <div data-testid="page-loading" aria-busy="true" className="h-full w-full" />;
}
