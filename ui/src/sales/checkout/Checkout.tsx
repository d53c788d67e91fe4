import { useEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";

import { invoke, messageOf } from "../../bridge";
import { isEditableTarget, SCAN_GAP_MS, useSingleSave, useUiStore } from "../../shell";
import { saleWriteKeys } from "../queries";
import { buildSaleArgs, canSave, checkoutFigures, saveProblem, type CheckoutAction, type CheckoutState } from "../rules/checkout";
import { checkoutKey, ScanTail } from "../rules/checkoutKeys";
import { CustomerFields } from "./CustomerFields";
import { PaymentBox } from "./PaymentBox";
import { ProfitPreview } from "./ProfitPreview";
import { SaveBar } from "./SaveBar";
import { SelectedPhoneStrip } from "./SelectedPhoneStrip";
import { StockPicker } from "./StockPicker";

export interface CheckoutProps {
  state: CheckoutState;
  dispatch: (action: CheckoutAction) => void;
  /** Back to the sales list, after a sale or on Escape with no phone selected. */
  onLeave: () => void;
}

/** The checkout view of the sales page; its input lives in the page, so leaving keeps it. */
export function Checkout({ state, dispatch, onLeave }: CheckoutProps) {
  const queryClient = useQueryClient();
  // A second click before the first re-render must not send the sale twice.
  const { saving, run, running } = useSingleSave();
  const searchRef = useRef<HTMLInputElement>(null);
  const figures = checkoutFigures(state);
  const ready = canSave(state, saving);

  const save = async () => {
    if (running()) return;
    const { toast } = useUiStore.getState();
    const problem = saveProblem(state);
    if (problem) {
      toast({ kind: "error", title: problem });
      return;
    }
    await run(async () => {
      try {
        await invoke<number>("save_sale", { args: buildSaleArgs(state) });
        toast({ kind: "success", title: "Satış başarıyla kaydedildi." });
        for (const key of saleWriteKeys) await queryClient.invalidateQueries({ queryKey: [key] });
        dispatch({ type: "reset" });
        onLeave();
      } catch (error) {
        toast({ kind: "error", title: "Satış kaydedilemedi: " + messageOf(error) });
      }
    });
  };

  // The listener reads the latest render through this ref, so it is installed once per mode.
  const latest = useRef({ state, ready, save, dispatch, onLeave });
  latest.current = { state, ready, save, dispatch, onLeave };

  useEffect(() => {
    const scans = new ScanTail(SCAN_GAP_MS);
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      // Timed as pressed, as the frame's barcode capture times them.
      const scanJustTyped = scans.feed(event.key, isEditableTarget(event.target), event.timeStamp);
      const ui = useUiStore.getState();
      const action = checkoutKey(
        {
          key: event.key,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          altKey: event.altKey,
          defaultPrevented: event.defaultPrevented,
          inDialog: target?.closest('[role="dialog"], [cmdk-root]') != null,
          inTextArea: target instanceof HTMLTextAreaElement,
        },
        {
          quickPurchaseOpen: ui.quickPurchaseOpen,
          phoneDrawerOpen: ui.phoneDrawerId !== null,
          paletteOpen: ui.commandOpen,
          scanJustTyped,
        },
      );
      if (!action) return;
      const now = latest.current;
      if (action === "escape") {
        event.preventDefault();
        if (now.state.phone) now.dispatch({ type: "unselect" });
        else now.onLeave();
      } else if (action === "focusSearch") {
        event.preventDefault();
        searchRef.current?.focus();
      } else if (now.ready) {
        event.preventDefault();
        void now.save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const phone = state.phone;
  return (
    <div className="grid min-h-0 flex-1 grid-cols-[minmax(0,0.9fr)_minmax(0,1.1fr)] gap-4">
      <StockPicker
        ref={searchRef}
        search={state.search}
        onSearch={(text) => dispatch({ type: "search", text })}
        selectedId={phone?.id ?? null}
        onSelect={(picked) => dispatch({ type: "pick", phone: picked })}
      />
      <div className="flex min-h-0 flex-col gap-3 overflow-y-auto pr-1">
        <SelectedPhoneStrip phone={phone} onClear={() => dispatch({ type: "unselect" })} />
        {phone && (
          <>
            <CustomerFields
              name={state.customerName}
              phone={state.customerPhone}
              note={state.note}
              onName={(text) => dispatch({ type: "customerName", text })}
              onPhone={(text) => dispatch({ type: "customerPhone", text })}
              onNote={(text) => dispatch({ type: "note", text })}
            />
            <div className="grid grid-cols-2 gap-3">
              <PaymentBox state={state} dispatch={dispatch} price={figures.price} paid={figures.paid} open={figures.open} />
              <ProfitPreview phone={phone} salePrice={figures.price} commissionAmount={figures.commission} />
            </div>
            <SaveBar canSave={ready} saving={saving} onSave={() => void save()} />
          </>
        )}
      </div>
    </div>
  );
}
