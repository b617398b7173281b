import { TABLES, catalogueLanguage } from '../i18n/index.js';

// The catalogue's `toolbar` group in English: the toolbar's default texts.
export const ENGLISH_TOOLBAR = TABLES.en.toolbar;

// The toolbar texts for a language; a text the language lacks falls back to
// English.
export function toolbarStrings(language = 'en') {
  const local = TABLES[catalogueLanguage(language)]?.toolbar ?? {};
  return { ...ENGLISH_TOOLBAR, ...local, tools: { ...ENGLISH_TOOLBAR.tools, ...local.tools } };
}

// Placeholders are names in braces, filled literally.
export function fillText(text, values) {
  return String(text ?? '').replace(/\{(\w+)\}/g, (m, name) => (Object.hasOwn(values, name) ? String(values[name]) : m));
}

export function toolTitle(strings, tool) {
  const label = strings.tools?.[tool] ?? tool;
  return fillText(strings.toolTitle ?? '{label}', { label });
}
