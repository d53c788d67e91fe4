import { afterEach, describe, expect, it } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";

import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { createQueryClient } from "../../shell/queryClient";
import { StockPicker } from "./StockPicker";

let bridge: FakeBridge | undefined;
afterEach(() => bridge?.remove());

function Picker() {
  const [search, setSearch] = useState("");
  return <StockPicker search={search} onSearch={setSearch} selectedId={null} onSelect={() => {}} />;
}

describe("the checkout's stock search", () => {
  it("keeps no cache entry for the texts typed on the way, only the shown one and the whole stock", async () => {
    bridge = installFakeBridge((cmd) => (cmd === "plugin:sql|select" ? [] : null));
    const client = createQueryClient();
    render(
      <QueryClientProvider client={client}>
        <Picker />
      </QueryClientProvider>,
    );
    await userEvent.type(screen.getByRole("textbox", { name: "Stokta ara" }), "356938035640004");
    await waitFor(() => expect(bridge!.callsOf("plugin:sql|select").length).toBeGreaterThanOrEqual(16));
    const kept = () =>
      client
        .getQueryCache()
        .findAll({ queryKey: ["sale-stock"] })
        .map((q) => q.queryKey[1]);
    await waitFor(() => expect(kept().sort()).toEqual(["", "356938035640004"]));
  });
});
