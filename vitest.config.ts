import { defineConfig } from 'vitest/config';
import { pageDefines } from './build-settings';

// Unit tests: pure modules in Node (a file opts into happy-dom with a
// `@vitest-environment happy-dom` comment when a DOM object is unavoidable).
export default defineConfig({
  define: pageDefines(),
  test: {
    include: ['page/**/*.test.ts'],
    environment: 'node',
    passWithNoTests: true,
    testTimeout: 20_000,
    benchmark: { include: ['page/**/*.bench.ts', 'bench/**/*.bench.ts'] },
  },
});
