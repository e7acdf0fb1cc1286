#!/usr/bin/env node
// Runs the browser end-to-end tests: `node e2e/run.mjs [test files...]` from frontend/ (default: every
// e2e/*.e2e.mjs). Each test file gets its own substitute service and page server, and exports
// `tests`, a list of { name, viewport?, run(ctx) } run here with a fresh service state and browser
// profile per test.
import { readdirSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, servePage, startService } from "./harness.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const filter = process.env.CVN_E2E_FILTER ?? "";
const files = process.argv.slice(2).length
  ? process.argv.slice(2).map((f) => resolve(f))
  : readdirSync(HERE)
      .filter((f) => f.endsWith(".e2e.mjs"))
      .sort()
      .map((f) => join(HERE, f));

let passed = 0;
const failures = [];

async function runExportedTests(file, suite, service, site) {
  const testFile = await import(pathToFileURL(file).href);
  for (const test of testFile.tests) {
    if (filter && !test.name.includes(filter)) continue;
    await service.reset();
    const browser = await launchBrowser(test.viewport ?? {});
    const started = Date.now();
    try {
      await test.run({ service, site, ...browser });
      if (browser.problems.length) throw new Error(browser.problems.join("\n"));
      passed += 1;
      console.log(`ok   ${test.name} (${Date.now() - started} ms)`);
    } catch (error) {
      failures.push(`${suite} > ${test.name}`);
      console.log(`FAIL ${test.name}\n${error?.stack ?? error}`);
    } finally {
      await browser.close();
    }
  }
}

for (const file of files) {
  const suite = basename(file);
  console.log(`# ${suite}`);
  const service = await startService();
  const site = await servePage();
  try {
    await runExportedTests(file, suite, service, site);
  } catch (error) {
    failures.push(suite);
    console.log(`FAIL ${suite}\n${error?.stack ?? error}`);
  } finally {
    await site.stop();
    await service.stop();
  }
}

console.log(`\n${passed} passed, ${failures.length} failed`);
for (const name of failures) console.log(`  failed: ${name}`);
process.exit(failures.length ? 1 : 0);
