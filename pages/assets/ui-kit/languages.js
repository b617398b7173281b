// The kit's five UI languages, keyed by short kit keys in this order.
const own = (object, key) => typeof key === 'string' && Object.hasOwn(object, key);

export const LANGUAGE_KEYS = Object.freeze(['zh', 'en', 'de', 'ja', 'es']);

export const LanguageTable = Object.freeze({
  zh: Object.freeze({ native: '中文', bcp47: 'zh-CN', enName: 'Chinese' }),
  en: Object.freeze({ native: 'English', bcp47: 'en-US', enName: 'English' }),
  de: Object.freeze({ native: 'Deutsch', bcp47: 'de-DE', enName: 'German', maxButtonChars: 24 }),
  ja: Object.freeze({ native: '日本語', bcp47: 'ja-JP', enName: 'Japanese' }),
  es: Object.freeze({ native: 'Español', bcp47: 'es-ES', enName: 'Spanish' }),
});

export const languageBcp47 = Object.freeze(
  Object.fromEntries(LANGUAGE_KEYS.map((key) => [key, LanguageTable[key].bcp47])),
);

// True only for one of the five keys themselves (not for inherited names).
export function isSupportedLanguage(value) {
  return own(LanguageTable, value);
}

// A component's label set for a language key; unknown keys read English.
export function labelsFor(table, lang) {
  return own(table, lang) ? table[lang] : table.en;
}

// Defaults overlaid by the entries that the table holds for the language.
export function mergeLabels(defaults, table, lang) {
  return { ...defaults, ...(table && own(table, lang) ? table[lang] : {}) };
}
