// Values the page build writes into the bundle (scripts/build.mjs; vitest.config.ts for tests).

// The community catalog's `version` member as the catalog file has it (null without one).
declare const VKR_CATALOG_VERSION: unknown;
