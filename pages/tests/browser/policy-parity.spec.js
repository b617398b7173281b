// The static test server must send what the application sends: its header is
// compared with the generator's manifest (the data the C++ side embeds).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, inject, it } from 'vitest';
import { startStaticServer } from '../rig/index.js';

const dist = inject('pagesDist');
const temp = mkdtempSync(join(tmpdir(), 'tarvio-manifest-'));
afterAll(() => rmSync(temp, { recursive: true, force: true }));

function manifest() {
  const built = join(dist, '..', '..', 'generated', 'app_context_manifest.json');
  if (existsSync(built)) return JSON.parse(readFileSync(built, 'utf8'));
  const out = join(temp, 'manifest.json');
  execFileSync(process.execPath, [
    resolve(import.meta.dirname, '../../../tools/asset_gen/asset_gen.mjs'),
    '--dist', dist, '--out', join(temp, 'ctx.cpp'), '--manifest', out, '--updater-pubkey', 'AAAA',
  ]);
  return JSON.parse(readFileSync(out, 'utf8'));
}

describe('static server policy', () => {
  it('equals the application policy for every page', async () => {
    const m = manifest();
    const server = await startStaticServer(dist, { policy: m.csp });
    try {
      for (const [path, inline] of Object.entries(m.inlineScriptHashes)) {
        const res = await fetch(server.url + path);
        const body = await res.text();
        const nonce = /<style nonce="([0-9]+)">/.exec(body)[1];
        const expected = m.csp
          .replace("script-src 'self'", ["script-src 'self'", ...m.globalScriptHashes, ...inline].join(' '))
          .replace("style-src 'self' 'unsafe-inline'", `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`);
        expect(res.headers.get('content-security-policy'), path).toBe(expected);
        expect(body, path).not.toContain('__TARVIO_STYLE_NONCE__');
      }
      expect(Object.keys(m.inlineScriptHashes)).toContain('/overlay/index.html');
      expect(m.inlineScriptHashes['/print.html']).toHaveLength(1);
      expect(m.inlineScriptHashes['/overlay/index.html']).toEqual([]);
    } finally {
      await server.close();
    }
  });
});
