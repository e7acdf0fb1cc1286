// The accessibility audit of a screen: axe-core, injected from node_modules, run over the whole page.
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const BLOCKING = new Set(["serious", "critical"]);

/** The serious and critical violations on the page, one line each with the nodes they were found on. */
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: AXE_SCRIPT });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      help: violation.help,
      nodes: violation.nodes.map((node) => `${node.target.join(" ")}: ${node.failureSummary.replace(/\s+/g, " ")}`),
    }));
  });
  return violations.filter((violation) => BLOCKING.has(violation.impact));
}

/** Fails with every serious or critical violation of the screen named `screen`. */
export async function assertAccessible(page, screen) {
  const found = await axeViolations(page);
  const lines = found.map((v) => `${v.impact} ${v.id} (${v.help})\n    ${v.nodes.join("\n    ")}`);
  assert.deepEqual(lines, [], `accessibility audit of ${screen}`);
}
