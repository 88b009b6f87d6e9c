import { defineConfig } from 'vitest/config';

// Tests that drive Debian's Chromium through playwright-core. They share one
// machine's two cores with the build, so they run one file at a time.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    passWithNoTests: true,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
