// The texts the back end keeps its own copies of (the error answers of a
// settings save, and what a save that wrote nothing tells the user). backend-texts.json is generated from this table by
// write-backend-texts.mjs and checked against it by the catalogue tests. The
// C++ side compares its own table with that JSON file in a unit test (or
// generates its table from it), so the two never differ. Shape:
//   { "hotkeys.duplicate": { "en": …, "zh-CN": …, "de": …, "ja": …, "es": … },
//     "hotkeys.registerFailed": { … "{key}" placeholder … },
//     "settings.writeFailed": { … "{error}" placeholder … } }
import { CATALOGUE_LANGUAGES, TABLES } from './index.js';

export const BACKEND_TEXT_KEYS = Object.freeze([
  'hotkeys.duplicate', 'hotkeys.registerFailed', 'settings.writeFailed', 'toolbar.saveFailed', 'toolbar.saveNoSpace',
  'toolbar.saveDenied', 'toolbar.saveReadOnly', 'toolbar.saveNoFolder', 'toolbar.saveWriteError',
]);

function raw(table, key) {
  return key.split('.').reduce((node, part) => (node == null ? undefined : node[part]), table);
}

// { key: { language: text } } in catalogue language order.
export function backendTexts() {
  return Object.fromEntries(BACKEND_TEXT_KEYS.map((key) => [
    key,
    Object.fromEntries(CATALOGUE_LANGUAGES.map((lang) => [lang, raw(TABLES[lang], key)])),
  ]));
}

export function backendTextsJson() {
  return `${JSON.stringify(backendTexts(), null, 2)}\n`;
}
