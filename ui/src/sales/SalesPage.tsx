import { useEffect, useReducer, useState } from "react";
import { useLocation } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, Plus } from "lucide-react";

import { invoke, messageOf } from "../bridge";
import { Button, classNames, formatMoneyMasked, useSingleSave, useUiStore } from "../shell";
import { Checkout } from "./checkout/Checkout";
import { DeleteSaleDialog } from "./DeleteSaleDialog";
import { fetchSalePhone, saleWriteKeys } from "./queries";
import { receiptRecordOf, saleReceiptPdf } from "./receipt";
import type { SaleListRow } from "./rows";
import { checkoutReducer, initialCheckout } from "./rules/checkout";
import { SalesList, useSalesList } from "./SalesList";

interface SalesRouteState {
  mode?: string;
  phoneId?: number | null;
}

/** "3 işlem · ciro ₺45.000 · net kar ₺7.250" over the rows the list shows. */
function ListSummary({ search }: { search: string }) {
  const rows = useSalesList(search).data ?? [];
  const privacy = useUiStore((s) => s.privacyMode);
  const turnover = rows.reduce((sum, r) => sum + r.price, 0);
  const profit = rows.reduce((sum, r) => sum + (r.net_profit ?? 0), 0);
  return (
    <div className="text-[12px] text-fg-muted" data-testid="sales-summary">
      {rows.length} işlem · ciro <span className="tabular font-medium text-fg">{formatMoneyMasked(turnover, privacy)}</span> · net kar{" "}
      <span className={classNames("tabular font-medium", profit >= 0 ? "text-success" : "text-destructive")}>
        {formatMoneyMasked(profit, privacy)}
      </span>
    </div>
  );
}

/** "/satislar": the sales list, and the checkout as its second mode. */
export function SalesPage() {
  const location = useLocation();
  const queryClient = useQueryClient();
  const [mode, setMode] = useState<"list" | "checkout">("list");
  const [search, setSearch] = useState("");
  const [checkout, dispatch] = useReducer(checkoutReducer, initialCheckout);
  const [pendingDelete, setPendingDelete] = useState<SaleListRow | null>(null);
  const { saving: deleting, run } = useSingleSave();

  // Every navigation here may carry a request for the checkout, also while the page is shown.
  useEffect(() => {
    const state = (location.state ?? null) as SalesRouteState | null;
    if (state?.mode === "checkout") setMode("checkout");
    const phoneId = state?.phoneId;
    if (phoneId === undefined || phoneId === null) return;
    let current = true;
    fetchSalePhone(phoneId)
      .then((phone) => {
        if (current && phone) dispatch({ type: "enterWith", phone });
      })
      // A phone that cannot be read leaves the checkout without a selection.
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [location.key, location.state]);

  const printReceipt = async (row: SaleListRow) => {
    const { toast } = useUiStore.getState();
    try {
      if (await saleReceiptPdf(receiptRecordOf(row))) toast({ kind: "success", title: "PDF satış fişi oluşturuldu." });
    } catch (error) {
      toast({ kind: "error", title: "PDF oluşturulamadı: " + messageOf(error) });
    }
  };

  const deleteSale = async () => {
    if (!pendingDelete || deleting) return;
    const { toast } = useUiStore.getState();
    await run(async () => {
      try {
        await invoke("delete_sale", { saleId: pendingDelete.id });
        toast({ kind: "success", title: "Satış kaydı başarıyla silindi." });
        for (const key of saleWriteKeys) await queryClient.invalidateQueries({ queryKey: [key] });
        setPendingDelete(null);
      } catch (error) {
        toast({ kind: "error", title: "Satış kaydı silinemedi: " + messageOf(error) });
      }
    });
  };

  return (
    <div className="flex h-full flex-col gap-4 overflow-hidden p-4">
      <header className="flex items-center justify-between gap-3">
        <div className="flex items-baseline gap-3">
          <h1 className="text-[18px] font-semibold">Satışlar</h1>
          {mode === "list" && <ListSummary search={search} />}
        </div>
        {mode === "list" ? (
          <Button onClick={() => setMode("checkout")}>
            <Plus size={14} />
            Yeni Satış Yap
          </Button>
        ) : (
          <Button variant="outline" onClick={() => setMode("list")}>
            <ArrowLeft size={14} />
            Satış Listesine Dön
          </Button>
        )}
      </header>
      {mode === "list" ? (
        <SalesList
          search={search}
          onSearch={setSearch}
          onNewSale={() => setMode("checkout")}
          onReceipt={(row) => void printReceipt(row)}
          onDelete={setPendingDelete}
        />
      ) : (
        <Checkout state={checkout} dispatch={dispatch} onLeave={() => setMode("list")} />
      )}
      <DeleteSaleDialog
        sale={pendingDelete}
        deleting={deleting}
        onCancel={() => {
          if (!deleting) setPendingDelete(null);
        }}
        onConfirm={() => void deleteSale()}
      />
    </div>
  );
}
