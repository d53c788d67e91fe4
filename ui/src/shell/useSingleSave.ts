import { useRef, useState } from "react";
import { messageOf } from "../bridge";

/**
 * Runs one save at a time and keeps its failure message for an error line. A second click or Enter
 * in the same frame still sees the old `saving` state, so the guard is a ref, not the state.
 */
export function useSingleSave() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  /** Does nothing while a save runs; otherwise clears the error, awaits `task` and keeps its failure. */
  const run = async (task: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setSaving(true);
    setError(null);
    try {
      await task();
    } catch (reason) {
      setError(messageOf(reason));
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  return { saving, error, setError, run, running: () => running.current };
}
