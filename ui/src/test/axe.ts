// The accessibility checker over the page as jsdom holds it, limited to the rules that jsdom can
// judge without laying anything out.
import axe from "axe-core";

/** The elements, as CSS selectors, that break the named rules, per rule; empty when none does. */
export async function axeViolations(rules: readonly string[], root: Element = document.body): Promise<Record<string, string[]>> {
  const result = await axe.run(root, { runOnly: { type: "rule", values: [...rules] }, resultTypes: ["violations"] });
  return Object.fromEntries(result.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(" "))]));
}

/** The rules a dialog of the interface must pass: it has a name, and its ARIA attributes are allowed and valid. */
export const dialogRules = ["aria-dialog-name", "aria-allowed-attr", "aria-valid-attr-value"] as const;
