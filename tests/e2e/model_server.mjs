// SPDX-License-Identifier: MIT
// node model_server.mjs <folder> <port-file>: serves the files of <folder> on
// a loopback port (GET only, no sub-folders) and writes the port to
// <port-file> once listening. Every request is printed as "GET <path> <status>".
import { createServer } from 'node:http';
import { readFile, writeFile, rename } from 'node:fs/promises';
import { basename, join } from 'node:path';

const [folder, portFile] = process.argv.slice(2);
if (!folder || !portFile) {
  console.error('usage: model_server.mjs <folder> <port-file>');
  process.exit(2);
}

const server = createServer(async (req, res) => {
  const name = basename(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  let status = 200;
  try {
    if (req.method !== 'GET') throw Object.assign(new Error('method'), { status: 405 });
    const body = await readFile(join(folder, name));
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    res.end(body);
  } catch (error) {
    status = error.status ?? 404;
    res.writeHead(status);
    res.end();
  }
  console.log(`GET ${req.url} ${status}`);
});

server.listen(0, '127.0.0.1', async () => {
  await writeFile(`${portFile}.tmp`, String(server.address().port));
  await rename(`${portFile}.tmp`, portFile);
});
