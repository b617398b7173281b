// Where browser tests leave screenshots for a look by eye.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function artifactPath(name) {
  const dir = process.env.TARVIO_TEST_ARTIFACTS || join(tmpdir(), 'tarvio-test-artifacts');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}
