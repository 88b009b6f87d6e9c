import { defineConfig } from 'vitest/config';

// Sync server tests: each file starts the built server (build/zelvaquip-server)
// as a child process on a free port with a fresh data folder. They run twice:
// on SQLite, and on PostgreSQL in a cluster the run starts for itself (where
// the tests of several processes on one database run too).
export default defineConfig({
  test: {
    include: ['server/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 4,
    projects: [
      { extends: true, test: { name: 'sqlite' } },
      {
        extends: true,
        test: {
          name: 'postgresql',
          // Unit tests next to the code do not touch storage; they run once.
          include: ['server/test/**/*.test.ts'],
          env: { ZQ_TEST_STORAGE: 'postgresql' },
          globalSetup: ['server/test/pg-global-setup.ts'],
        },
      },
    ],
  },
});
