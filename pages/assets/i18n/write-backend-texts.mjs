// Regenerates backend-texts.json from the catalogue:
//   node assets/i18n/write-backend-texts.mjs   (from pages/)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { backendTextsJson } from './backend-texts.js';

const out = join(import.meta.dirname, 'backend-texts.json');
writeFileSync(out, backendTextsJson());
console.log(`wrote ${out}`);
