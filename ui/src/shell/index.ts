// The shared kit every feature page builds on.
export { getDb, dbSelect, dbSelectOne, dbExecute, DB_URL, type ExecuteResult, type SqlRow, type SqlValue } from "./db";
export { regionLabels, phoneStatusLabels, purchasePaymentLabels, timelineEventLabels } from "./labels";
export { formatMoney, formatMoneyMasked, kurusToInput, parseMoney, groupThousands } from "./money";
export {
  pdfTitle,
  turkishFoldMap,
  foldTurkish,
  toWinAnsi,
  pdfText,
  formatPdfMoney,
  A5Page,
  savePdf,
  type Rgb,
  type PdfTextStyle,
} from "./pdf";
export { formatDate, formatDateTime, parseDbDate, shortMonthNames, type LocalDateTime } from "./dates";
export { classNames } from "./classNames";
export { openUrl, openDataFolder } from "./opener";
export { getShopProfile, saveShopProfile, emptyShopProfile, type ShopProfile } from "./profile";
export { useUiStore, type UiStore, type Theme, type Toast, type ToastInput, type ToastKind } from "./store";
export { queryClient, typedTextGcTime } from "./queryClient";
export { useAppVersion } from "./useAppVersion";
export { useSingleSave } from "./useSingleSave";
export { onDemand, retriedChunk } from "./onDemand";
export { logoUrl } from "./logo";
export { navItems, type NavItem } from "./navItems";
export * from "./components";
export * from "./phone";
export { isEditableTarget, SCAN_GAP_MS } from "./keyboard/scanner";
