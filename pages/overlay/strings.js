// The overlay's texts from the message catalogue: the toolbar group (the QR
// toasts live there too) and the shortcut hints.
import { TABLES, catalogueLanguage } from '../assets/i18n/index.js';
import { toolbarStrings } from '../assets/toolbar/strings.js';

const ENGLISH = messagesFor('en');

export function messagesFor(language) {
  const table = TABLES[catalogueLanguage(language)];
  return { toolbar: toolbarStrings(language), hints: table.hints ?? TABLES.en.hints };
}

// One text of a group; a missing text falls back to English, then to "".
export function text(strings, group, key) {
  return strings?.[group]?.[key] ?? ENGLISH[group]?.[key] ?? '';
}
