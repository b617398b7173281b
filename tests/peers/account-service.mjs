#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// A loopback account service for tests: the sign-in with PKCE that the
// preferences page speaks, on 127.0.0.1, with switches for the faults a real
// service shows.
//
//   GET  /healthz                 {"ok":true}
//   GET  /login/?client_id&redirect_uri&code_challenge[&code_challenge_method]
//                                 302 to redirect_uri?code=… (the test user
//                                 signs in at once); no method means S256
//   POST /v1/auth/token           {code, code_verifier, client_id} -> session
//   POST /v1/auth/refresh         {refresh_token} -> new session; 401 when unknown
//   POST /v1/auth/logout          {refresh_token} -> {"ok":true}; the token is revoked
//   POST /__test/faults           merges {dropConnections, refresh401, fail500, slowMs}
//   GET  /__test/state            {faults, requests: [{method, path, contentType, body}]}
//
// Request bodies are JSON sent as text/plain (the page avoids CORS pre-flight
// that way); application/json is read the same. Every answer carries CORS
// headers. A session is {access_token, refresh_token, token_type, expires_in}
// where access_token is a JWT whose payload holds the user's email.
//
// Faults (they apply to /v1/ requests): dropConnections N closes the next N
// connections without an answer; refresh401 answers every refresh with 401;
// fail500 answers with 500; slowMs waits that long before answering.
//
// As a program: node account-service.mjs [--port N] [--email E] [--expires-in S]
// prints "account-service listening on http://127.0.0.1:N" and runs until
// SIGTERM or SIGINT. From a test: startAccountService(options) resolves to
// { url, port, faults, setFaults(patch), requests, close() }.
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const CODE_LIFETIME_MS = 600_000;
const NO_FAULTS = Object.freeze({ dropConnections: 0, refresh401: false, fail500: false, slowMs: 0 });

const base64url = (buffer) => Buffer.from(buffer).toString('base64url');

function s256(verifier) {
  return base64url(createHash('sha256').update(verifier, 'utf8').digest());
}

function challengeMatches(verifier, challenge, method) {
  if (typeof verifier !== 'string' || !verifier) return false;
  return (method === 'plain' ? verifier : s256(verifier)) === challenge;
}

function corsHeaders(req) {
  return {
    'Access-Control-Allow-Origin': req.headers.origin || '*',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function parseJson(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export async function startAccountService({
  port = 0, email = 'tester@tarvio.example', expiresIn = 3600, clientId = 'tarvio',
} = {}) {
  const signingKey = randomBytes(32);
  const codes = new Map(); // code -> { challenge, method, clientId, redirectUri, at }
  const refreshTokens = new Set();
  const requests = [];
  const faults = { ...NO_FAULTS };

  function accessToken() {
    const now = Math.floor(Date.now() / 1000);
    const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const payload = base64url(JSON.stringify({ sub: 'user-1', email, iat: now, exp: now + expiresIn }));
    const signature = base64url(createHmac('sha256', signingKey).update(`${header}.${payload}`).digest());
    return `${header}.${payload}.${signature}`;
  }

  function newSession() {
    const refresh = base64url(randomBytes(32));
    refreshTokens.add(refresh);
    return { access_token: accessToken(), refresh_token: refresh, token_type: 'Bearer', expires_in: expiresIn };
  }

  function send(req, res, status, body, extra = {}) {
    const text = body === undefined ? '' : JSON.stringify(body);
    res.writeHead(status, { ...corsHeaders(req), 'Content-Type': 'application/json', 'Cache-Control': 'no-store', ...extra });
    res.end(text);
  }

  const fail = (req, res, status, error, message) => send(req, res, status, { error, message });

  function login(req, res, query) {
    const challenge = query.get('code_challenge');
    const redirect = query.get('redirect_uri');
    const method = query.get('code_challenge_method') ?? 'S256';
    if (query.get('client_id') !== clientId) return fail(req, res, 400, 'invalid_client', 'unknown client_id');
    if (!redirect || !challenge) return fail(req, res, 400, 'invalid_request', 'redirect_uri and code_challenge are required');
    if (method !== 'S256' && method !== 'plain') return fail(req, res, 400, 'invalid_request', 'unsupported code_challenge_method');
    const code = base64url(randomBytes(24));
    codes.set(code, { challenge, method, clientId, redirectUri: redirect, at: Date.now() });
    const target = `${redirect}${redirect.includes('?') ? '&' : '?'}code=${encodeURIComponent(code)}`;
    return send(req, res, 302, undefined, { Location: target });
  }

  function token(req, res, body) {
    const entry = codes.get(body.code);
    codes.delete(body.code);
    if (!entry || Date.now() - entry.at > CODE_LIFETIME_MS) return fail(req, res, 400, 'invalid_grant', 'unknown or used code');
    if (body.client_id !== entry.clientId) return fail(req, res, 400, 'invalid_client', 'client_id does not match');
    if (!challengeMatches(body.code_verifier, entry.challenge, entry.method)) {
      return fail(req, res, 400, 'invalid_grant', 'code_verifier does not match');
    }
    return send(req, res, 200, newSession());
  }

  function refresh(req, res, body) {
    if (faults.refresh401 || !refreshTokens.delete(body.refresh_token)) {
      return fail(req, res, 401, 'unauthorized', 'refresh token expired or revoked');
    }
    return send(req, res, 200, newSession());
  }

  function logout(req, res, body) {
    refreshTokens.delete(body.refresh_token);
    return send(req, res, 200, { ok: true });
  }

  const routes = {
    'POST /v1/auth/token': token,
    'POST /v1/auth/refresh': refresh,
    'POST /v1/auth/logout': logout,
  };

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const text = await readBody(req);
    if (url.pathname === '/__test/faults' && req.method === 'POST') {
      Object.assign(faults, parseJson(text) ?? {});
      return send(req, res, 200, { ...faults });
    }
    if (url.pathname === '/__test/state') return send(req, res, 200, { faults: { ...faults }, requests });
    if (req.method === 'OPTIONS') {
      res.writeHead(204, corsHeaders(req));
      return res.end();
    }
    requests.push({ method: req.method, path: url.pathname, contentType: req.headers['content-type'] ?? null, body: parseJson(text) });
    const service = url.pathname.startsWith('/v1/');
    if (service && faults.dropConnections > 0) {
      faults.dropConnections -= 1;
      req.socket.destroy();
      return undefined;
    }
    if (faults.slowMs > 0) await new Promise((resolve) => { setTimeout(resolve, faults.slowMs); });
    if (service && faults.fail500) return fail(req, res, 500, 'server_error', 'the account service failed');
    if (url.pathname === '/healthz' && req.method === 'GET') return send(req, res, 200, { ok: true });
    if (url.pathname === '/login/' && req.method === 'GET') return login(req, res, url.searchParams);
    const route = routes[`${req.method} ${url.pathname}`];
    if (!route) return fail(req, res, 404, 'not_found', `${req.method} ${url.pathname}`);
    const body = parseJson(text);
    if (!body) return fail(req, res, 400, 'invalid_request', 'the body must be a JSON object');
    return route(req, res, body);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) fail(req, res, 500, 'server_error', String(error));
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const bound = server.address().port;
  return {
    url: `http://127.0.0.1:${bound}`,
    port: bound,
    faults,
    setFaults: (patch) => Object.assign(faults, patch),
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

async function main() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '0' },
      email: { type: 'string', default: 'tester@tarvio.example' },
      'expires-in': { type: 'string', default: '3600' },
    },
  });
  const service = await startAccountService({
    port: Number(values.port), email: values.email, expiresIn: Number(values['expires-in']),
  });
  console.log(`account-service listening on ${service.url}`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) main();
