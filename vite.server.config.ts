import { chmodSync } from 'node:fs';
import { defineConfig } from 'vite';

// The sync server as one Node script, build/zelvaquip-server. Packages stay
// external and are loaded from the repository's node_modules (better-sqlite3
// is a native addon and cannot be bundled).
export default defineConfig({
  build: {
    ssr: 'server/src/main.ts',
    outDir: 'build',
    emptyOutDir: false,
    target: 'node20',
    sourcemap: false,
    minify: false,
    rollupOptions: {
      output: {
        format: 'es',
        entryFileNames: 'zelvaquip-server',
        banner: '#!/usr/bin/env node',
      },
    },
  },
  plugins: [
    {
      name: 'zelvaquip-executable',
      writeBundle: () => chmodSync('build/zelvaquip-server', 0o755),
    },
  ],
});
