// The settings feature: the settings and data management pages, and the update check and dialog.
export { SettingsPage } from "./SettingsPage";
export { DataManagementPage } from "./DataManagementPage";
export { UpdateChecker } from "./UpdateChecker";
export { UpdateDialog } from "./UpdateDialog";
export { useUpdateStore, type UpdateState } from "./updateStore";
export { checkUpdate, installPendingUpdate, type UpdateInfo } from "./updater";
export { dataFolderPath } from "./folders";
