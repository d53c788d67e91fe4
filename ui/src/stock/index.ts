// The stock area: its shared rules and pickers (used by the sales pages too), and its pages.
export * from "./rules";
export * from "./components";
