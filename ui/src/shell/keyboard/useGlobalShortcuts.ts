import { useEffect, useRef } from "react";
import { useNavigate, type NavigateFunction } from "react-router";
import { useUiStore } from "../store";
import { decideShortcut, type ShortcutAction } from "./shortcuts";
import { isEditableTarget, ScannerWedge } from "./scanner";
import { lookUpScannedImei } from "./imeiLookup";

function act(action: ShortcutAction, navigate: NavigateFunction): void {
  const ui = useUiStore.getState();
  switch (action.kind) {
    case "togglePalette":
      ui.setCommandOpen(!ui.commandOpen);
      break;
    case "toggleSidebar":
      ui.toggleSidebar();
      break;
    case "navigate":
      void navigate(action.path, action.state ? { state: action.state } : undefined);
      break;
    case "quickPurchase":
      ui.openQuickPurchase();
      break;
    case "openPalette":
      ui.setCommandOpen(true);
      break;
    case "capture":
      break;
  }
}

/**
 * The one window-wide key handler of the frame: the shortcuts, then the barcode capture for every
 * key they leave. Listens in the bubbling phase, so a dialog that takes Escape first keeps it.
 */
export function useGlobalShortcuts(): void {
  // The navigate function changes with the location; the listener and the capture state must not,
  // or a scan would lose its digits across a navigation.
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => {
    const wedge = new ScannerWedge();
    const onKey = (event: KeyboardEvent) => {
      const action = decideShortcut(event);
      if (action.kind !== "capture") {
        event.preventDefault();
        act(action, navigateRef.current);
        return;
      }
      // Timed as pressed, not as handled: a page still busy with one scan's card takes the next
      // scan's keys late, and their gaps must stay the scanner's.
      const imei = wedge.feed(
        { key: event.key, ctrlKey: event.ctrlKey, altKey: event.altKey, inEditable: isEditableTarget(event.target) },
        event.timeStamp,
      );
      if (imei) void lookUpScannedImei(imei);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
