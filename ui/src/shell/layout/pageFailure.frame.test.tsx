// A page that cannot be drawn, in the frame the window shows. A page stays loaded for the rest of
// the run once its chunk came, so each case opens a page that no other case of this file opens
// before it, and the file runs in a module graph of its own.
import { afterEach, describe, expect, it } from "vitest";
import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { frameAnswer, renderRoot } from "../../test/renderFrame";

type Chunks = { kivoPageChunks?: Record<string, string> };
const brokenPage = "/src/test/brokenPage.ts";
const missingChunk = "/src/test/no-such-chunk.js";

// Only a driven window takes a stand-in for a page's chunk, as the end-to-end suite's is.
function standInFor(path: string, url: string) {
  Object.defineProperty(navigator, "webdriver", { value: true, configurable: true });
  (window as Chunks).kivoPageChunks = { [path]: url };
}
const mendChunks = () => delete (window as Chunks).kivoPageChunks;

afterEach(() => {
  mendChunks();
  delete (navigator as { webdriver?: boolean }).webdriver;
  window.location.hash = "";
});

async function openBroken(link: string, path: string, url: string) {
  standInFor(path, url);
  renderRoot(frameAnswer(() => []));
  await userEvent.click(await screen.findByRole("link", { name: link }));
  return screen.findByRole("alert");
}

const failureText = (alert: HTMLElement) => alert.firstElementChild?.textContent;

describe("a page whose chunk does not load", () => {
  it.each([
    ["missing", "Garanti", "/garanti", missingChunk, /^Sayfa yüklenemedi: .*no-such-chunk\.js/, "Garanti Takibi"],
    [
      "throwing as it is evaluated",
      "Geçmiş Raporlar",
      "/gecmis-raporlar",
      brokenPage,
      /^Sayfa yüklenemedi: WarrantyList is not defined$/,
      /Geçmiş Raporlar/,
    ],
  ])("keeps the frame when the chunk is %s, and a later open draws the page", async (_name, link, path, url, message, heading) => {
    const alert = await openBroken(link, path, url);
    expect(failureText(alert)).toMatch(message);
    expect(within(screen.getByTestId("page-area")).getByRole("alert")).toBe(alert);
    // The sidebar, the top bar and the status bar are still there, and another page opens.
    expect(screen.getByLabelText("Kenar çubuğunu daralt")).toBeInTheDocument();
    expect(screen.getByText("v2.0.6")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("link", { name: "Kasa" }));
    expect(await screen.findByRole("button", { name: /Yazdır/ })).toBeInTheDocument();
    expect(screen.queryByText(/Sayfa yüklenemedi/)).toBeNull();
    // The chunk is there now: opening the page again asks for it again.
    mendChunks();
    await userEvent.click(screen.getByRole("link", { name: link }));
    expect(await screen.findByRole("heading", { name: heading })).toBeInTheDocument();
    expect(screen.queryByText(/Sayfa yüklenemedi/)).toBeNull();
  });

  it("tries again when its sidebar link is clicked again", async () => {
    await openBroken("Veri Yönetimi", "/veri-yonetimi", brokenPage);
    mendChunks();
    await userEvent.click(screen.getByRole("link", { name: "Veri Yönetimi" }));
    expect(await screen.findByRole("heading", { name: "Veri Yönetimi" })).toBeInTheDocument();
    expect(screen.queryByText(/Sayfa yüklenemedi/)).toBeNull();
  });

  it("tries again from its button, failing again while the chunk is still broken", async () => {
    const alert = await openBroken("Bekleyen Ödemeler", "/bekleyen-odemeler", brokenPage);
    expect(failureText(alert)).toBe("Sayfa yüklenemedi: WarrantyList is not defined");
    await userEvent.click(within(alert).getByRole("button", { name: "Tekrar dene" }));
    expect(failureText(await screen.findByRole("alert"))).toBe("Sayfa yüklenemedi: WarrantyList is not defined");
    mendChunks();
    await userEvent.click(screen.getByRole("button", { name: "Tekrar dene" }));
    expect(await screen.findByRole("heading", { name: "Bekleyen Ödemeler" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Tekrar dene" })).toBeNull();
    expect(screen.getByRole("link", { name: "Bekleyen Ödemeler" })).toHaveAttribute("aria-current", "page");
  });
});
