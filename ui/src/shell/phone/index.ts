// What every feature knows of a phone: its grades, its region's colours, the days its warranty has
// left and the form of a telephone number.
export * from "./grades";
export * from "./region";
export * from "./warrantyDays";
export * from "./phoneNumbers";
export { RegionBadge, type RegionBadgeProps } from "./RegionBadge";
