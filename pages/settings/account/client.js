// The account service protocol: sign-in through the system browser with PKCE
// (S256), the code exchange, session refresh and logout. Everything it keeps
// goes to the store it is given (the back end's snapshot store in this page);
// times are whole seconds since the Unix epoch.
import { challengeFor, createPkcePair } from './pkce.js';

export const SESSION_KEY = 'account.session';
export const VERIFIER_KEY = 'account.pkce.verifier';
export const REFRESH_MARGIN_S = 300;
export const VERIFIER_REUSE_S = 600;
export const POST_ATTEMPTS = 3;
export const RETRY_STEP_MS = 700;

export class AccountError extends Error {
  constructor(code, message, status) {
    super(message);
    this.name = 'AccountError';
    this.code = code;
    if (status !== undefined) this.status = status;
  }
}

const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The request itself failed (no answer at all): fetch throws a TypeError.
export function isNetworkFailure(error) {
  return error instanceof TypeError || error?.name === 'TypeError';
}

// Up to `attempts` tries; only a network failure is tried again, after
// RETRY_STEP_MS times the number of the attempt that failed. An HTTP error
// status is an answer and is returned as it is.
export async function fetchWithRetry(fetchFn, url, init, { attempts = POST_ATTEMPTS, sleep = wait } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await fetchFn(url, init);
    } catch (error) {
      if (!isNetworkFailure(error) || attempt >= attempts) throw error;
      await sleep(RETRY_STEP_MS * attempt);
    }
  }
}

// A failed answer: "request_failed" / "HTTP <status>", or the body's own
// `error` and `message` when it is JSON holding them.
async function answerError(response) {
  let code = 'request_failed';
  let message = `HTTP ${response.status}`;
  try {
    const body = JSON.parse(await response.text());
    if (body !== null && typeof body === 'object') {
      if (typeof body.error === 'string' && body.error) code = body.error;
      if (typeof body.message === 'string' && body.message) message = body.message;
    }
  } catch {
    // Not JSON: the status line stays the message.
  }
  return new AccountError(code, message, response.status);
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function parseObject(text) {
  if (typeof text !== 'string') return null;
  try {
    const value = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

// An in-memory store for a client made without one. The page always passes
// the snapshot store: tokens never go to the page's local storage.
export function memoryStore() {
  const map = new Map();
  return {
    get: (key) => (map.has(key) ? map.get(key) : null),
    set: (key, value) => { map.set(key, String(value)); },
    remove: (key) => { map.delete(key); },
  };
}

// options: baseUrl, clientId, redirectUri (default: the page origin +
// "/auth/callback"), store { get, set, remove }, clock (ms), and for tests
// fetch, crypto and sleep.
export function createAccountClient({
  baseUrl, clientId, redirectUri, store = memoryStore(), clock = Date.now,
  fetch: fetchFn = (...args) => globalThis.fetch(...args), crypto = globalThis.crypto, sleep = wait,
}) {
  const base = String(baseUrl).replace(/\/+$/, '');
  const redirect = redirectUri ?? `${globalThis.location?.origin ?? ''}/auth/callback`;
  const now = () => Math.floor(clock() / 1000);

  async function post(path, body) {
    const response = await fetchWithRetry(fetchFn, `${base}${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify(body),
    }, { sleep });
    if (!response.ok) throw await answerError(response);
    return response;
  }

  async function sessionFrom(response) {
    const answer = await response.json();
    if (!isObject(answer)) throw new AccountError('invalid_response', 'session answer is not an object');
    const session = { ...answer, obtained_at: now() };
    store.set(SESSION_KEY, JSON.stringify(session));
    return session;
  }

  function getSession() {
    const text = store.get(SESSION_KEY);
    if (text === null || text === undefined) return null;
    const session = parseObject(text);
    if (!session) store.remove(SESSION_KEY);
    return session;
  }

  async function newVerifier() {
    const pair = await createPkcePair(crypto);
    store.set(VERIFIER_KEY, JSON.stringify({ verifier: pair.verifier, at: now() }));
    return pair;
  }

  async function createLoginUrl() {
    const pending = parseObject(store.get(VERIFIER_KEY));
    const reusable = pending && typeof pending.verifier === 'string' && pending.verifier
      && typeof pending.at === 'number' && now() - pending.at < VERIFIER_REUSE_S;
    const challenge = reusable ? await challengeFor(pending.verifier, crypto.subtle) : (await newVerifier()).challenge;
    return `${base}/login/?client_id=${encodeURIComponent(clientId)}`
      + `&redirect_uri=${encodeURIComponent(redirect)}&code_challenge=${encodeURIComponent(challenge)}`;
  }

  async function handleCallback(query) {
    const code = new URLSearchParams(query ?? '').get('code');
    if (!code) return null;
    const stored = store.get(VERIFIER_KEY);
    const pending = parseObject(stored);
    if (stored !== null && stored !== undefined) store.remove(VERIFIER_KEY);
    if (!pending || typeof pending.verifier !== 'string' || !pending.verifier) {
      throw new AccountError('pkce_missing', 'No pending PKCE verifier — call login() first');
    }
    const response = await post('/v1/auth/token', { code, code_verifier: pending.verifier, client_id: clientId });
    return sessionFrom(response);
  }

  async function refreshIfDue({ force = false } = {}) {
    const session = getSession();
    if (!session) return null;
    const expiresAt = Number(session.obtained_at) + Number(session.expires_in);
    if (!force && now() < expiresAt - REFRESH_MARGIN_S) return session;
    let response;
    try {
      response = await post('/v1/auth/refresh', { refresh_token: session.refresh_token });
    } catch (error) {
      if (error instanceof AccountError && error.status === 401) {
        store.remove(SESSION_KEY);
        return null;
      }
      throw error;
    }
    return sessionFrom(response);
  }

  async function logout() {
    const session = getSession();
    if (session && session.refresh_token) {
      try {
        await post('/v1/auth/logout', { refresh_token: session.refresh_token });
      } catch {
        // The local session goes anyway.
      }
    }
    store.remove(SESSION_KEY);
    store.remove(VERIFIER_KEY);
  }

  async function requestMagicLink({ email, turnstileToken } = {}) {
    const { challenge } = await newVerifier();
    const body = { email, client_id: clientId, redirect_uri: redirect, code_challenge: challenge };
    if (turnstileToken) body.turnstile_token = turnstileToken;
    const answer = await (await post('/v1/auth/magic-link', body)).json();
    const result = { ok: true, message: answer?.message };
    if (answer?.login_token !== undefined && answer?.verify_url !== undefined) {
      result.dev = { login_token: answer.login_token, verify_url: answer.verify_url };
    }
    return result;
  }

  return {
    baseUrl: base,
    redirectUri: redirect,
    hasSession: () => getSession() !== null,
    getSession,
    createLoginUrl,
    handleCallback,
    refreshIfDue,
    logout,
    requestMagicLink,
  };
}
