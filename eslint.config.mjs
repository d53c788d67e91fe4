// The JavaScript checks of the desktop interface (ui/) and the mobile panel (panel/). The linters are
// installed with the interface's packages (ui/package.json), so they are found from there: the panel
// has no packages of its own. Run from the repository's root, or through scripts/lint.
import { createRequire } from "node:module";

const require = createRequire(new URL("./ui/package.json", import.meta.url));
const js = require("@eslint/js");
const globals = require("globals");
const reactHooks = require("eslint-plugin-react-hooks");
const tseslint = require("typescript-eslint");
const { defineConfig } = require("eslint/config");

export default defineConfig(
  { ignores: ["ui/dist/"] },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Destructuring a row's fields away from the rest is how a field is left out of a copy.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
    },
  },
  {
    files: ["ui/vite.config.ts"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ["panel/**/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: "module", globals: { ...globals.browser } },
  },
  {
    // The node tests load the panel's script and read what it hands them through `module`.
    files: ["panel/panel.js"],
    languageOptions: { globals: { module: "readonly" } },
  },
);
