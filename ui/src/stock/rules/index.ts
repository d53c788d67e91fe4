export * from "./battery";
export * from "./imei";
export * from "./warranty";
export * from "./brandProfiles";
export * from "./combobox";
