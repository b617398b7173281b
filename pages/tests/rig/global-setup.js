// Makes sure the browser tier has built pages to serve: PAGES_DIST when set
// (the CMake build's output), else a fresh build into a temporary folder.
import { mkdtempSync, rmSync } from 'node:fs';
import { isBuiltDist } from './static-server.js';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';

export default async function setup({ provide }) {
  let dist = process.env.PAGES_DIST;
  let temporary = null;
  if (!isBuiltDist(dist)) {
    dist = temporary = mkdtempSync(join(tmpdir(), 'tarvio-pages-'));
    const root = resolve(import.meta.dirname, '../..');
    await build({ root, configFile: join(root, 'vite.config.js'), logLevel: 'warn', build: { outDir: dist } });
  }
  provide('pagesDist', dist);
  return () => {
    if (temporary) rmSync(temporary, { recursive: true, force: true });
  };
}
