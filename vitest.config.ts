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
    // Some tests start the real server more than once; a busy machine needs the room.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    benchmark: { include: ['page/**/*.bench.ts', 'bench/**/*.bench.ts'] },
  },
});
