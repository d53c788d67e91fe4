export * from "./grades";
export * from "./imei";
export * from "./warranty";
export * from "./brandProfiles";
export * from "./phoneNumbers";
export * from "./region";
export * from "./combobox";
