import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// `import url from "./Page?chunk-url"` is the address of the chunk that holds "./Page", so
// that a page whose chunk threw as it was evaluated can be asked for again at an address of its own
// (the engine keeps a module that threw under its address). Outside a build it is the module's
// address on the development server. The address is written in once the chunks have their names:
// emitting the page as a chunk of its own would make it an entry and split the frame's chunks anew.
function chunkUrls(): Plugin {
  const prefix = "\0chunk-url:";
  const targets: string[] = [];
  let building = false;
  return {
    name: "kivo-chunk-url",
    enforce: "pre",
    configResolved(config) {
      building = config.command === "build";
    },
    async resolveId(source, importer) {
      if (!source.endsWith("?chunk-url")) return null;
      const target = await this.resolve(source.slice(0, -"?chunk-url".length), importer);
      return target ? prefix + target.id : null;
    },
    load(id) {
      if (!id.startsWith(prefix)) return null;
      const target = id.slice(prefix.length);
      if (!building) return `export default ${JSON.stringify(`/@fs${target}`)};`;
      if (!targets.includes(target)) targets.push(target);
      return `export default "__kivo_chunk_url_${targets.indexOf(target)}__";`;
    },
    generateBundle(_options, bundle) {
      const files = Object.values(bundle);
      for (const file of files) {
        if (file.type !== "chunk") continue;
        file.code = file.code.replace(/__kivo_chunk_url_(\d+)__/g, (_, index: string) => {
          const target = targets[Number(index)];
          const chunk = files.find((other) => other.type === "chunk" && other.moduleIds.includes(target));
          if (!chunk) this.error(`no chunk holds ${target}`);
          return `/${chunk.fileName}`;
        });
      }
    },
  };
}

// The build is embedded into the native binary and served from kivo://localhost/, so asset paths are
// absolute from that origin's root ("/assets/..."); nothing is fetched from anywhere else.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), chunkUrls()],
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
      treeshake: { moduleSideEffects: (id: string) => !/\/(node_modules\/jspdf\/|src\/shell\/pdf\.ts$)/.test(id) },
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
