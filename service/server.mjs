#!/usr/bin/env node
// Local substitute for the Corvane API, for development and tests.
//   node service/server.mjs [--port 8787] [--host 127.0.0.1] [--token-ttl SECONDS]
//                           [--seed demo|empty] [--public-base URL]
import { createService } from "./lib/app.mjs";

const FORBIDDEN_PORTS = new Set([3000, 4000]);

export function parseArgs(argv) {
  const options = { port: 8787, host: "127.0.0.1", tokenTtlSeconds: 3600, seed: "demo", publicBase: null };
  for (let i = 0; i < argv.length; i += 1) {
    const [flag, inline] = argv[i].split("=", 2);
    const value = () => {
      if (inline !== undefined) return inline;
      i += 1;
      if (i >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[i];
    };
    switch (flag) {
      case "--port":
        options.port = Number(value());
        break;
      case "--host":
        options.host = value();
        break;
      case "--token-ttl":
        options.tokenTtlSeconds = Number(value());
        break;
      case "--seed":
        options.seed = value();
        break;
      case "--public-base":
        options.publicBase = value().replace(/\/+$/, "");
        break;
      case "--help":
        options.help = true;
        break;
      default:
        throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error("--port must be a port number");
  // The client rewrites these two ports to its default service, so the service must not sit there.
  if (FORBIDDEN_PORTS.has(options.port)) throw new Error(`port ${options.port} is reserved; pick another`);
  if (!Number.isInteger(options.tokenTtlSeconds) || options.tokenTtlSeconds < 1) throw new Error("--token-ttl must be a whole number of seconds ≥ 1");
  if (options.seed !== "demo" && options.seed !== "empty") throw new Error("--seed must be demo or empty");
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`service: ${error.message}`);
    process.exit(2);
  }
  if (options.help) {
    console.log("usage: node service/server.mjs [--port N] [--host H] [--token-ttl SECONDS] [--seed demo|empty] [--public-base URL]");
    return;
  }
  const service = createService(options);
  const port = await service.listen(options.port, options.host);
  console.log(`service: listening on http://${options.host}:${port} (seed ${options.seed}, token ttl ${options.tokenTtlSeconds}s)`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (import.meta.url === `file://${process.argv[1]}` || process.argv[1]?.endsWith("service/server.mjs")) {
  main();
}
