// Builds the pages and their application context the way the CMake build
// does, with build settings of the test's choosing: for a page that must
// talk to a loopback peer whose origin is only known when the test runs.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const pagesRoot = resolve(import.meta.dirname, '../..');
const assetGen = resolve(pagesRoot, '../tools/asset_gen/asset_gen.mjs');

// Resolves to { dist, manifest, remove() }; manifest is the generator's
// (policy, hashes), so the static server can answer with the application's
// own header for this build.
export async function buildPagesWith({ accountOrigin }) {
  const folder = mkdtempSync(join(tmpdir(), 'tarvio-pages-build-'));
  const dist = join(folder, 'dist');
  await run(process.execPath, [join(pagesRoot, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'], {
    cwd: pagesRoot,
    env: { ...process.env, TARVIO_PAGES_OUT_DIR: dist, VITE_ACCOUNT_ORIGIN: accountOrigin },
  });
  const manifestPath = join(folder, 'manifest.json');
  await run(process.execPath, [assetGen, '--dist', dist, '--out', join(folder, 'context.cpp'), '--manifest', manifestPath,
    '--account-origin', accountOrigin, '--updater-pubkey', 'AAAA']);
  return {
    dist,
    manifest: JSON.parse(readFileSync(manifestPath, 'utf8')),
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}
