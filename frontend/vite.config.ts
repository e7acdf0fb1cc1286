/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { readBuildConfig } from "./build-config";

const config = readBuildConfig();

export default defineConfig({
  plugins: [react()],
  define: {
    __CVN_API_BASE__: JSON.stringify(config.apiBase),
    __CVN_DEFAULT_API_BASE__: JSON.stringify(config.defaultApiBase),
    __CVN_RELEASE_CHANNEL__: JSON.stringify(config.releaseChannel),
    __CVN_RUNTIME_SWITCH__: JSON.stringify(config.runtimeSwitch),
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
  },
  server: { host: "127.0.0.1", port: 5174, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
