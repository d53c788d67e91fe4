/** The pulsing bars a list shows while its rows load. */
export function PlaceholderRows({ count, testId }: { count: number; testId?: string }) {
  return (
    <div className="flex flex-col gap-2" data-testid={testId}>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="h-9 animate-pulse rounded-[6px] bg-surface-2" />
      ))}
    </div>
  );
}
