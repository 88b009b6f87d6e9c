import { defineConfig } from 'vitest/config';

// Tests of the real desktop window through WebKitWebDriver under Xvfb.
export default defineConfig({
  test: {
    include: ['tests/desktop/**/*.test.ts'],
    environment: 'node',
    passWithNoTests: true,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
