// PKCE (code challenge method S256) with the page's WebCrypto: a verifier of
// 32 random bytes in base64url and its SHA-256 challenge.

// Base64 with "-" and "_" for "+" and "/", without "=" padding.
export function base64url(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function challengeFor(verifier, subtle = globalThis.crypto.subtle) {
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

// { verifier, challenge }; the verifier is 43 characters long.
export async function createPkcePair(crypto = globalThis.crypto) {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  return { verifier, challenge: await challengeFor(verifier, crypto.subtle) };
}
