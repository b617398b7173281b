// Shared by the asset generator and the pages' static test server: what the
// built front end contains, the script hashes the security policy names, and
// the policy header built per HTML response. Keep the header rules in step
// with src/app_context_csp.cpp, which answers the application's requests.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

export const STYLE_NONCE_PLACEHOLDER = '__TARVIO_STYLE_NONCE__';
export const SCRIPT_NONCE_PLACEHOLDER = '__TARVIO_SCRIPT_NONCE__';

// Every file under dist as { path: "/overlay/index.html", bytes }, sorted by path.
export function collectAssets(dist) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else out.push({ path: '/' + relative(dist, full).split(sep).join('/'), bytes: readFileSync(full) });
    }
  };
  walk(dist);
  out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return out;
}

// The CSP hash-source form of a SHA-256 digest.
export function cspHash(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// Texts of the inline (src-less) script elements, exactly as they stand
// between the tags.
export function inlineScripts(html) {
  const found = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const m of html.matchAll(re)) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    found.push(m[2]);
  }
  return found;
}

// The hashes the policy of every page receives: one per script file, in path order.
export function globalScriptHashes(assets) {
  return assets.filter((a) => a.path.endsWith('.js')).map((a) => cspHash(a.bytes));
}

export function inlineScriptHashes(html) {
  return inlineScripts(html).map((text) => cspHash(Buffer.from(text, 'utf8')));
}

// The policy texts of a page's <meta http-equiv="Content-Security-Policy">
// elements.
export function metaPolicies(html) {
  const found = [];
  for (const m of html.matchAll(/<meta\b[^>]*>/gi)) {
    if (!/http-equiv\s*=\s*["']content-security-policy["']/i.test(m[0])) continue;
    const content = /\bcontent\s*=\s*"([^"]*)"/i.exec(m[0]) ?? /\bcontent\s*=\s*'([^']*)'/i.exec(m[0]);
    if (content) found.push(content[1]);
  }
  return found;
}

// A page may only carry inline style elements that hold the nonce placeholder:
// the served nonce makes the engine ignore 'unsafe-inline', so a style element
// without it would be dropped silently. With accountOrigin, a page policy
// that lets the page connect anywhere must admit exactly 'self' and that
// origin (the account service of this build). Returns the problems found.
export function checkPage(path, html, { accountOrigin } = {}) {
  const problems = [];
  const styles = [...html.matchAll(/<style\b([^>]*)>/gi)];
  for (const m of styles) {
    if (!m[1].includes(`nonce="${STYLE_NONCE_PLACEHOLDER}"`)) {
      problems.push(`${path}: inline <style> without nonce="${STYLE_NONCE_PLACEHOLDER}"`);
    }
  }
  if (accountOrigin === undefined) return problems;
  for (const policy of metaPolicies(html)) {
    const connect = parsePolicy(policy).find(([name]) => name === 'connect-src');
    if (connect && connect[1].join(' ') !== `'self' ${accountOrigin}`) {
      problems.push(`${path}: meta connect-src "${connect[1].join(' ')}" must be "'self' ${accountOrigin}"`);
    }
  }
  return problems;
}

// Splits "a b; c d" into [["a", ["b"]], ["c", ["d"]]].
export function parsePolicy(text) {
  return text
    .split(';')
    .map((d) => d.trim())
    .filter(Boolean)
    .map((d) => {
      const [name, ...sources] = d.split(/\s+/);
      return [name, sources];
    });
}

// The header of one HTML response: the configured policy with the nonces and
// hashes appended to script-src and the style nonce to style-src.
export function buildPolicyHeader(policy, { scriptNonces = [], scriptHashes = [], styleNonces = [] }) {
  const directives = parsePolicy(policy);
  const extend = (name, extra) => {
    if (extra.length === 0) return;
    const found = directives.find(([n]) => n === name);
    if (found) found[1].push(...extra);
    else directives.push([name, [...extra]]);
  };
  extend('script-src', [...scriptNonces.map((n) => `'nonce-${n}'`), ...scriptHashes]);
  extend('style-src', styleNonces.map((n) => `'nonce-${n}'`));
  return directives.map(([n, s]) => [n, ...s].join(' ')).join('; ');
}

// Replaces every placeholder occurrence by its own fresh nonce; returns the
// new text and the nonces drawn.
export function replacePlaceholder(text, placeholder, draw) {
  const nonces = [];
  const out = text.split(placeholder).reduce((acc, part, i) => {
    if (i === 0) return part;
    const n = draw();
    nonces.push(n);
    return acc + n + part;
  });
  return { text: out, nonces };
}

// FNV-1a over the bytes of key, started from seed; the C++ side computes the same.
export function fnv1a(seed, key) {
  let h = (0x811c9dc5 ^ seed) >>> 0;
  for (const b of Buffer.from(key, 'utf8')) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// A collision-free slot layout: slots[fnv1a(seed, key) % slots.length] is the
// key's index, -1 elsewhere.
export function perfectHash(keys) {
  const size = Math.max(1, keys.length * 2);
  for (let seed = 0; seed < 1_000_000; seed++) {
    const slots = new Array(size).fill(-1);
    let ok = true;
    for (let i = 0; i < keys.length && ok; i++) {
      const s = fnv1a(seed, keys[i]) % size;
      if (slots[s] !== -1) ok = false;
      else slots[s] = i;
    }
    if (ok) return { seed, slots };
  }
  throw new Error('no perfect hash seed found');
}

const kebab = (s) => s.replaceAll('_', '-');

// Resolves capability entries against the framework's permission manifests into
// command -> grants. Manifests: { "<module>": { core: bool, commands: [...],
// default: [...] } }. A permission is "core:default", "core:<m>:default",
// "core:<m>:allow-<cmd>", "<plugin>:default" or "<plugin>:allow-<cmd>".
export function resolveAccess(manifests, capabilities) {
  const expand = (perm) => {
    const parts = perm.split(':');
    if (perm === 'core:default') {
      return Object.entries(manifests)
        .filter(([, m]) => m.core)
        .flatMap(([name]) => expand(`core:${name}:default`));
    }
    const [mod, what] = parts[0] === 'core' ? [parts[1], parts[2]] : [parts[0], parts[1]];
    const manifest = manifests[mod];
    if (!manifest || (parts[0] === 'core') !== !!manifest.core || what === undefined) {
      throw new Error(`unknown permission ${perm}`);
    }
    if (what === 'default') return manifest.default.map((c) => `${mod}|${c}`);
    const cmd = manifest.commands.find((c) => `allow-${kebab(c)}` === what);
    if (!cmd) throw new Error(`unknown permission ${perm}`);
    return [`${mod}|${cmd}`];
  };
  const table = new Map();
  for (const cap of capabilities) {
    for (const perm of cap.permissions) {
      for (const command of expand(perm)) {
        if (!table.has(command)) table.set(command, []);
        table.get(command).push({ capability: cap.identifier, windows: cap.windows });
      }
    }
  }
  return new Map([...table.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}
