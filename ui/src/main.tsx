import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/fira-sans/400.css";
import "@fontsource/fira-sans/500.css";
import "@fontsource/fira-sans/600.css";
import "@fontsource/fira-code/400.css";
import "@fontsource/fira-code/600.css";
import "./index.css";
import { applyThemeClass, storedTheme, useUiStore } from "./shell/store";
import { App } from "./shell/layout/App";

// Before the first drawing, so a dark start never flashes the light palette.
applyThemeClass(storedTheme());

// A window driven over WebDriver (only a test build, started for automation, allows that) hands
// the end-to-end suite the store, so it can run an action the way the page's own control would
// while that control's page does not exist. A user's window is never driven and has no handle.
if (navigator.webdriver) {
  (window as unknown as { kivoUiStore?: typeof useUiStore }).kivoUiStore = useUiStore;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
