import { useEffect } from "react";
import { UpdateDialog } from "./UpdateDialog";
import { useUpdateStore } from "./updateStore";

/**
 * Mounted once beside the root gate: checks silently when the interface starts (the store drops a
 * repeated start while that check runs) and holds the update dialog, which can show over the
 * first-run form.
 */
export function UpdateChecker() {
  useEffect(() => {
    void useUpdateStore.getState().checkForUpdates({ silent: true });
  }, []);
  return <UpdateDialog />;
}
