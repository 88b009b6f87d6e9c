import { defineConfig } from 'vite';
import { connectSources, pageDefines } from './build-settings';
import { fontLicenses } from './font-licenses';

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
    fontLicenses(),
  ],
  build: {
    outDir: '../build/page-dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // Fonts stay files: the page's policy allows fonts from itself only, never data: URLs.
    assetsInlineLimit: (file) => (/\.woff2?$/.test(file) ? false : undefined),
  },
});
