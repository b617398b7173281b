// The generator's rules, which the static test server shares. The policy
// cases mirror the C++ ones in tests/src/app_context_test.cpp.
import { describe, expect, it } from 'vitest';
import {
  buildPolicyHeader, checkPage, fnv1a, inlineScriptHashes, inlineScripts, perfectHash, replacePlaceholder,
  resolveAccess,
} from '../../../tools/asset_gen/lib.mjs';

describe('asset generator rules', () => {
  it('hashes keys with FNV-1a like the C++ lookup', () => {
    expect(fnv1a(0, '')).toBe(0x811c9dc5);
    expect(fnv1a(0, 'a')).toBe(0xe40c292c);
    expect(fnv1a(0, 'foobar')).toBe(0xbf9cf968);
  });

  it('finds a collision-free slot layout', () => {
    const keys = Array.from({ length: 40 }, (_, i) => `/assets/file-${i}.js`);
    const { seed, slots } = perfectHash(keys);
    keys.forEach((k, i) => expect(slots[fnv1a(seed, k) % slots.length]).toBe(i));
    expect(slots.filter((s) => s >= 0)).toHaveLength(keys.length);
  });

  it('extends script-src and style-src, adding them when missing', () => {
    expect(buildPolicyHeader("default-src 'self'; script-src 'self'", {})).toBe("default-src 'self'; script-src 'self'");
    expect(buildPolicyHeader("script-src 'self';  style-src 'self' 'unsafe-inline' ;", {
      scriptNonces: ['1'], scriptHashes: ["'sha256-A='"], styleNonces: ['2'],
    })).toBe("script-src 'self' 'nonce-1' 'sha256-A='; style-src 'self' 'unsafe-inline' 'nonce-2'");
    expect(buildPolicyHeader("default-src 'self'", { scriptHashes: ["'sha256-A='"], styleNonces: ['3'] }))
      .toBe("default-src 'self'; script-src 'sha256-A='; style-src 'nonce-3'");
  });

  it('gives each placeholder its own nonce', () => {
    let n = 7;
    expect(replacePlaceholder('<a nonce="PH"><b nonce="PH">', 'PH', () => String(n++)))
      .toEqual({ text: '<a nonce="7"><b nonce="8">', nonces: ['7', '8'] });
  });

  it('hashes only inline scripts, exactly between the tags', () => {
    const html = '<script type="module" src="/a.js"></script><script>\n  x();\n</script><SCRIPT>y()</SCRIPT >';
    expect(inlineScripts(html)).toEqual(['\n  x();\n', 'y()']);
    // sha256("y()") in base64, as openssl dgst gives it
    expect(inlineScriptHashes('<script>y()</script>')).toEqual(["'sha256-nwG+cZ8J4yZ7RZ4RWxVDwCwkMn9GJelY2VgKXNi2Uvk='"]);
  });

  it('refuses inline styles without the nonce placeholder', () => {
    expect(checkPage('/a.html', '<style nonce="__TARVIO_STYLE_NONCE__">a{}</style>')).toEqual([]);
    expect(checkPage('/a.html', '<style>a{}</style>')).toHaveLength(1);
  });

  it('admits exactly the account origin in a page\'s meta connect-src', () => {
    const page = (connect) => `<meta http-equiv="Content-Security-Policy" content="default-src 'self'; ${connect}style-src 'self'" />`;
    const origin = 'https://account.tarvio.example';
    expect(checkPage('/s.html', page(`connect-src 'self' ${origin}; `), { accountOrigin: origin })).toEqual([]);
    expect(checkPage('/s.html', page(''), { accountOrigin: origin })).toEqual([]);
    for (const connect of [`connect-src 'self' ${origin} http://127.0.0.1:8787; `, "connect-src 'self' https://other.example; ",
      `connect-src 'self' ${origin} *; `]) {
      expect(checkPage('/s.html', page(connect), { accountOrigin: origin }), connect).toHaveLength(1);
    }
  });

  it('resolves capabilities into grants per command', () => {
    const manifests = {
      event: { core: true, commands: ['emit', 'listen'], default: ['emit', 'listen'] },
      clipboard: { commands: ['read_text'], default: [] },
    };
    const table = resolveAccess(manifests, [
      { identifier: 'a', windows: ['settings'], permissions: ['core:default', 'core:event:default'] },
      { identifier: 'b', windows: ['overlay-*'], permissions: ['core:event:allow-listen'] },
    ]);
    expect([...table.keys()]).toEqual(['event|emit', 'event|listen']);
    expect(table.get('event|listen').map((g) => g.capability)).toEqual(['a', 'a', 'b']);
    expect(() => resolveAccess(manifests, [{ identifier: 'x', windows: ['*'], permissions: ['clipboard:allow-paste'] }]))
      .toThrow('unknown permission clipboard:allow-paste');
    expect(() => resolveAccess(manifests, [{ identifier: 'x', windows: ['*'], permissions: ['core:clipboard:default'] }]))
      .toThrow('unknown permission');
  });
});
