// A scripted account service for the client's unit tests: each request takes
// the next step of the script, a step being an answer { status, body } or
// "drop" (the request fails on the network, as fetch does with a TypeError).
// Every request is recorded with the (possibly fake) time it was sent.
export function scriptedFetch(steps = []) {
  const script = [...steps];
  const requests = [];
  const fetch = async (url, init = {}) => {
    requests.push({
      url: String(url),
      method: init.method ?? 'GET',
      contentType: init.headers?.['Content-Type'] ?? null,
      body: init.body === undefined ? null : JSON.parse(init.body),
      at: Date.now(),
    });
    const step = script.length ? script.shift() : { status: 599, body: 'script exhausted' };
    if (step === 'drop') throw new TypeError('Failed to fetch');
    const text = typeof step.body === 'string' ? step.body : JSON.stringify(step.body ?? null);
    return {
      ok: step.status >= 200 && step.status < 300,
      status: step.status,
      text: async () => text,
      json: async () => JSON.parse(text),
    };
  };
  return { fetch, requests, posts: (path) => requests.filter((r) => r.method === 'POST' && r.url.endsWith(path)) };
}

// An unsigned JWT whose payload is the given object (or raw text).
export function jwt(payload) {
  const part = (value) => Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
  return `${part({ alg: 'none' })}.${part(payload)}.sig`;
}

// A session object as the service answers it.
export function serviceSession({ email = 'ana@example.org', expiresIn = 3600, refresh = 'r-1' } = {}) {
  return { access_token: jwt({ email }), refresh_token: refresh, token_type: 'Bearer', expires_in: expiresIn };
}

// A plain map store with the client's interface.
export function mapStore(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    get: (key) => (map.has(key) ? map.get(key) : null),
    set: (key, value) => { map.set(key, value); },
    remove: (key) => { map.delete(key); },
  };
}
