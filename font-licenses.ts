/**
 * Ships the licence of every bundled typeface beside the page, as
 * licenses/fonts/<package>.txt. The list is read from package.json, so a
 * font package added there is covered without another step.
 */
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);

function fontPackages(): string[] {
  const manifest = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { dependencies?: Record<string, string> };
  return Object.keys(manifest.dependencies ?? {}).filter((name) => name.startsWith('@fontsource/') || name.startsWith('@fontsource-variable/'));
}

export function fontLicenses(): Plugin {
  return {
    name: 'zelvaquip-font-licenses',
    apply: 'build',
    generateBundle() {
      for (const name of fontPackages()) {
        const dir = dirname(require.resolve(`${name}/package.json`));
        this.emitFile({ type: 'asset', fileName: `licenses/fonts/${name.replace('/', '-').replace(/^@/, '')}.txt`, source: readFileSync(join(dir, 'LICENSE'), 'utf8') });
      }
    },
  };
}
