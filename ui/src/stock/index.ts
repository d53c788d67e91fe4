// The stock area: its rules and pickers, and its pages.
export * from "./rules";
export * from "./components";
export { QuickPurchaseDialog } from "./purchase/QuickPurchaseDialog";
export { PhoneDrawer } from "./card/PhoneDrawer";
export { WhatsAppShareDialog, ImeiCopyDialog, type SharePhone } from "./card/ShareDialogs";
export { whatsAppShareText, whatsAppShareUrl, shareRegionLabels } from "./card/share";
export { PhonesPage } from "./pages/PhonesPage";
export { PurchasesPage } from "./pages/PurchasesPage";
