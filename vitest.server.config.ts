import { defineConfig } from 'vitest/config';

// Sync server tests: each file starts the built server (build/zelvaquip-server)
// as a child process on a free port with a fresh data folder.
export default defineConfig({
  test: {
    include: ['server/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 4,
  },
});
