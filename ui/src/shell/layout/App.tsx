import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router";
import { gateCompanions } from "../../features";
import { queryClient } from "../queryClient";
import { RootGate } from "./RootGate";

/** The root: the query cache, and inside it the hash router holding the gate and its companions. */
export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <HashRouter>
        <RootGate />
        {gateCompanions.map((Companion, index) => (
          <Companion key={index} />
        ))}
      </HashRouter>
    </QueryClientProvider>
  );
}
