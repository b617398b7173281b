// A loopback server for built pages that answers like the application's asset
// protocol: the same lookup fallbacks, MIME types, not-found answer and the
// same Content-Security-Policy header with a fresh style nonce per HTML
// response (the rules are shared with the asset generator).
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join, normalize } from 'node:path';
import {
  buildPolicyHeader, collectAssets, globalScriptHashes, inlineScriptHashes, replacePlaceholder,
  SCRIPT_NONCE_PLACEHOLDER, STYLE_NONCE_PLACEHOLDER,
} from '../../../tools/asset_gen/lib.mjs';

export const DEFAULT_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "connect-src 'self' ipc: http://ipc.localhost https://account.tarvio.example; font-src 'self' data:; " +
  "object-src 'none'; base-uri 'self'";

const TYPES = {
  html: 'text/html', js: 'text/javascript', mjs: 'text/javascript', css: 'text/css', json: 'application/json',
  svg: 'image/svg+xml', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp',
  woff2: 'font/woff2', ico: 'image/x-icon',
};

export function mimeTypeFor(path) {
  const m = /\.([^./]+)$/.exec(path);
  return (m && TYPES[m[1]]) || 'application/octet-stream';
}

const randomNonce = () => randomBytes(8).readBigUInt64BE().toString();

// The generated manifest (<build>/generated/app_context_manifest.json) holds
// the configured policy; without one the default configuration is used.
function policyFor(dist) {
  const manifest = join(dist, '..', '..', 'generated', 'app_context_manifest.json');
  if (existsSync(manifest)) return JSON.parse(readFileSync(manifest, 'utf8')).csp;
  return DEFAULT_POLICY;
}

// Starts the server; resolves to { url, close, responses } where responses
// records each answer's path, status and policy header. hashesFrom names the
// folder whose scripts the policy trusts (default: the one served), so a test
// can serve an altered copy under the original policy.
export async function startStaticServer(
  dist,
  { policy = policyFor(dist), drawNonce = randomNonce, hashesFrom = dist } = {},
) {
  const assets = collectAssets(dist);
  const globalHashes = globalScriptHashes(collectAssets(hashesFrom));
  const files = new Set(assets.map((a) => a.path));
  const responses = [];

  const find = (path) => {
    for (const candidate of [path, `${path}.html`, path.endsWith('/') ? `${path}index.html` : `${path}/index.html`]) {
      if (files.has(candidate)) return candidate;
    }
    return null;
  };

  const server = createServer((req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      path = req.url;
    }
    const found = find(path);
    if (!found) {
      res.writeHead(500, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      res.end(`asset not found: ${path}`);
      responses.push({ path, status: 500 });
      return;
    }
    const file = join(dist, normalize(found));
    let body = readFileSync(file);
    const type = mimeTypeFor(found);
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    let csp;
    if (type === 'text/html') {
      const scripts = replacePlaceholder(body.toString('utf8'), SCRIPT_NONCE_PLACEHOLDER, drawNonce);
      const styles = replacePlaceholder(scripts.text, STYLE_NONCE_PLACEHOLDER, drawNonce);
      csp = buildPolicyHeader(policy, {
        scriptNonces: scripts.nonces,
        scriptHashes: [...globalHashes, ...inlineScriptHashes(readFileSync(join(hashesFrom, normalize(found)), 'utf8'))],
        styleNonces: styles.nonces,
      });
      headers['Content-Security-Policy'] = csp;
      body = Buffer.from(styles.text, 'utf8');
    }
    headers['Content-Length'] = body.length;
    res.writeHead(200, headers);
    res.end(body);
    responses.push({ path, status: 200, csp });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    responses,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function isBuiltDist(dir) {
  return !!dir && existsSync(join(dir, 'print.html')) && statSync(dir).isDirectory();
}
