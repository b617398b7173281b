// Small readers of what the account service hands back: the sign-in callback
// link, the e-mail inside an access token, and callback links as log lines
// may show them (never a code or a state, only their lengths).

// The query ("?code=…", possibly "") of a link "<scheme>://auth/callback…",
// or null for any other link. The path counts the host as its first part, so
// "tarvio://auth/callback" and "tarvio:/auth/callback" both match.
export function matchCallbackUrl(url, scheme = 'tarvio') {
  let parsed;
  try {
    parsed = new URL(String(url));
  } catch {
    return null;
  }
  if (parsed.protocol !== `${scheme}:`) return null;
  const path = parsed.hostname ? `/${parsed.hostname}${parsed.pathname}` : parsed.pathname;
  return path === '/auth/callback' ? parsed.search : null;
}

function decodeBase64url(text) {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

// The payload's "email" of a JWT, or "" whenever it cannot be read.
export function emailFromAccessToken(token) {
  if (typeof token !== 'string') return '';
  const parts = token.split('.');
  if (parts.length !== 3) return '';
  try {
    const payload = JSON.parse(decodeBase64url(parts[1]));
    return payload !== null && typeof payload.email === 'string' ? payload.email : '';
  } catch {
    return '';
  }
}

// "<before ?> code:len=N state:len=N error=<value>", "<before ?> query-empty"
// when none of the three is present; a link without "?" stays as it is.
export function redactCallbackUrl(url) {
  const text = String(url);
  const mark = text.indexOf('?');
  if (mark < 0) return text;
  const params = new URLSearchParams(text.slice(mark + 1).split('#')[0]);
  const items = ['code', 'state'].filter((name) => params.has(name)).map((name) => `${name}:len=${params.get(name).length}`);
  if (params.has('error')) items.push(`error=${params.get('error')}`);
  return `${text.slice(0, mark)} ${items.length ? items.join(' ') : 'query-empty'}`;
}
