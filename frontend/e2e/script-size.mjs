#!/usr/bin/env node
// The initial page script's weight: the entry module that dist/index.html loads, brotli quality 11,
// must stay within the budget (the first screen should not carry what only later screens use).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { DIST_DIR } from "./harness.mjs";

const BUDGET_BYTES = 55_000;

const html = readFileSync(join(DIST_DIR, "index.html"), "utf8");
const entry = /<script\b[^>]*\btype="module"[^>]*\bsrc="\/?([^"]+)"/.exec(html)?.[1];
if (!entry) {
  console.error("script size: no module script in dist/index.html");
  process.exit(1);
}
const source = readFileSync(join(DIST_DIR, entry));
const size = brotliCompressSync(source, {
  params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: source.length },
}).length;
const line = `script size: ${entry} ${source.length} bytes, ${(size / 1000).toFixed(1)} KB brotli (budget ${BUDGET_BYTES / 1000} KB)`;
if (size > BUDGET_BYTES) {
  console.error(`${line}: over budget`);
  process.exit(1);
}
console.log(line);
