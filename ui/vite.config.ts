import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The build is embedded into the native binary and served from kivo://localhost/, so asset paths are
// absolute from that origin's root ("/assets/..."); nothing is fetched from anywhere else.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  // Statements shared with the native API live outside the interface, once.
  resolve: { alias: { "@queries": fileURLToPath(new URL("../queries", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts and the logo stay files of their own so the embedded table keys them by name.
    assetsInlineLimit: 0,
    rolldownOptions: {
      // The PDF writer does nothing when it is merely imported, but its package does not say so, and
      // the kit's index names our PDF helpers beside everything the frame uses: without this the
      // writer would load with the frame instead of with the pages that print.
      treeshake: { moduleSideEffects: (id: string) => !/[\/](node_modules[\/]jspdf[\/]|src[\/]shell[\/]pdf\.ts$)/.test(id) },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    // The machine is shared with native builds; a frame test that renders the whole tree can be slow.
    testTimeout: 15000,
    // Every test runs in the shop's own zone; the date tests run a second time in a zone on the
    // other side of UTC, so a date read as UTC midnight shows up as the wrong day there.
    projects: [
      {
        extends: true,
        test: { name: "istanbul", env: { TZ: "Europe/Istanbul" }, include: ["src/**/*.test.{ts,tsx}"] },
      },
      {
        extends: true,
        test: { name: "new-york", env: { TZ: "America/New_York" }, include: ["src/shell/dates.test.ts"] },
      },
    ],
  },
});
