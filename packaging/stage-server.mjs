/* global process, console */
// Lays out the sync server as it is installed: the built script, a package
// file that makes it an ES module, the built page it serves at its root
// (page-dist/ beside the script, where the server looks for it by default),
// and the packages it loads at run time with everything they depend on,
// copied from the project's node_modules (the SQLite addon there is already
// built for this machine's Node).
//
// Usage, from the project's root: node packaging/stage-server.mjs BUILD_DIR STAGE_DIR
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [buildDir, stageDir] = process.argv.slice(2).map((p) => resolve(p));
if (!buildDir || !stageDir) {
  console.error('usage: stage-server.mjs BUILD_DIR STAGE_DIR');
  process.exit(2);
}
const root = process.cwd();
const script = join(buildDir, 'zelvaquip-server');
const page = join(buildDir, 'page-dist');
for (const [path, what] of [[script, 'the server'], [join(page, 'index.html'), 'the page']]) {
  if (!existsSync(path)) {
    console.error(`stage-server: ${path} is missing; build ${what} first`);
    process.exit(1);
  }
}

// The packages the bundled script imports; the bundler leaves them external.
const RUNTIME = ['ws', 'better-sqlite3', 'pg'];
const DROP = ['deps', 'src', 'docs', 'test', 'build/Release/obj', 'build/Release/obj.target', 'build/Release/.deps', 'build/Release/sqlite3.a', 'build/Release/test_extension.node'];

rmSync(stageDir, { recursive: true, force: true });
mkdirSync(join(stageDir, 'node_modules'), { recursive: true });
cpSync(script, join(stageDir, 'zelvaquip-server'));
cpSync(page, join(stageDir, 'page-dist'), { recursive: true });
const version = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).version;
writeFileSync(join(stageDir, 'package.json'), `${JSON.stringify({ name: 'zelvaquip-server', version, private: true, type: 'module' }, null, 2)}\n`);

const seen = new Set();
const queue = [...RUNTIME];
while (queue.length) {
  const name = queue.shift();
  if (seen.has(name)) continue;
  seen.add(name);
  const from = join(root, 'node_modules', name);
  const manifest = JSON.parse(readFileSync(join(from, 'package.json'), 'utf8'));
  const to = join(stageDir, 'node_modules', name);
  cpSync(from, to, { recursive: true, dereference: true });
  // Build inputs and intermediate objects are not needed to run.
  for (const sub of DROP) rmSync(join(to, sub), { recursive: true, force: true });
  queue.push(...Object.keys(manifest.dependencies ?? {}).filter((dep) => dep !== 'prebuild-install'));
}
console.log(`stage-server: ${stageDir} with ${[...seen].sort().join(', ')}`);
