import { defineConfig } from 'vite';
import { connectSources, pageDefines } from './build-settings';

// The page is served from inside the executable (or an update bundle), so
// every asset path must be relative to the page's root.
export default defineConfig({
  root: 'page',
  base: './',
  define: pageDefines(),
  plugins: [
    {
      name: 'zelvaquip-csp',
      transformIndexHtml: (html) => html.replace('%ZQ_CONNECT_SRC%', connectSources()),
    },
  ],
  build: {
    outDir: '../build/page-dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
});
