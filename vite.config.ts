import { defineConfig } from 'vite';

// The page is served from inside the executable (or an update bundle), so
// every asset path must be relative to the page's root.
export default defineConfig({
  root: 'page',
  base: './',
  build: {
    outDir: '../build/page-dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
});
