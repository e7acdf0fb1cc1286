// Lint of the page. Besides the usual rules it holds the layering: features build on the shared
// layers only (api, desktop, store, lib, hooks, ui) and never on each other; the app layer composes
// them; nothing imports in a cycle.
import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const FEATURES = ["announcements", "codex-setup", "dashboard", "purchase", "referral", "session"];
const SHARED = ["api", "desktop", "store", "lib", "hooks", "ui"];

const boundaries = [
  // A feature reaches another feature only through the app layer.
  ...FEATURES.map((feature) => ({
    target: `./src/features/${feature}`,
    from: "./src/features",
    except: [`./${feature}`],
    message: "Features do not import each other; compose them in src/app.",
  })),
  // The shared layers sit under every feature and the app.
  ...SHARED.map((layer) => ({
    target: `./src/${layer}`,
    from: ["./src/features", "./src/app"],
    message: "Shared layers do not import features or the app.",
  })),
];

export default tseslint.config(
  { ignores: ["node_modules", "../dist", "dist"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, jsxA11y.flatConfigs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: { ...globals.browser },
    },
    plugins: { "react-hooks": reactHooks, import: importPlugin },
    settings: {
      "import/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } },
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "import/no-cycle": "error",
      "import/no-restricted-paths": ["error", { zones: boundaries }],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
);
