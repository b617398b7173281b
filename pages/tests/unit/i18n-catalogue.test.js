import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  CATALOGUE_LANGUAGES, DEFAULT_LANGUAGE, TABLES, catalogueLanguage, formatMessage, kitLanguage,
  languageFromKit, leafEntries, messageText, messagesFor, buildMessages, MESSAGE_FUNCTIONS,
} from '../../assets/i18n/index.js';
import { BACKEND_TEXT_KEYS, backendTexts, backendTextsJson } from '../../assets/i18n/backend-texts.js';

const placeholders = (text) => [...text.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]).sort();
const englishKeys = leafEntries(TABLES.en).map(([key]) => key);

describe('catalogue tables', () => {
  it('English holds the 264 texts of the 15 groups', () => {
    expect(englishKeys).toHaveLength(264);
    expect(Object.keys(TABLES.en)).toEqual([
      'tray', 'settings', 'account', 'sync', 'hotkeys', 'toolbar', 'scroll', 'hints', 'dialog', 'print', 'pin',
      'pinMenu', 'update', 'permission', 'keyring',
    ]);
    expect(TABLES.en.hints.rows).toHaveLength(11);
  });

  it.each(CATALOGUE_LANGUAGES)('%s has exactly the English keys, each a non-empty text', (lang) => {
    const entries = leafEntries(TABLES[lang]);
    expect(entries.map(([key]) => key)).toEqual(englishKeys);
    for (const [key, text] of entries) {
      expect(typeof text, key).toBe('string');
      expect(text.trim(), `${lang} ${key}`).not.toBe('');
    }
  });

  it.each(CATALOGUE_LANGUAGES)('%s uses the same placeholders as English in every text', (lang) => {
    const english = Object.fromEntries(leafEntries(TABLES.en));
    for (const [key, text] of leafEntries(TABLES[lang])) {
      expect(placeholders(text), `${lang} ${key}`).toEqual(placeholders(english[key]));
    }
  });

  it('every placeholder text is a bundle function with its parameters, and vice versa', () => {
    const withPlaceholders = leafEntries(TABLES.en).filter(([, text]) => placeholders(text).length > 0)
      .map(([key]) => key).filter((key) => key !== 'sync.historyCountLineOk');
    expect(withPlaceholders.sort()).toEqual(Object.keys(MESSAGE_FUNCTIONS).sort());
    for (const [key, params] of Object.entries(MESSAGE_FUNCTIONS)) {
      expect([...params].sort(), key).toEqual(placeholders(messageText('en', key)));
    }
  });

  it.each(CATALOGUE_LANGUAGES)('%s keeps the key caps of the shortcut rows and names the product', (lang) => {
    expect(TABLES[lang].hints.rows.map((r) => r.keys)).toEqual(TABLES.en.hints.rows.map((r) => r.keys));
    for (const key of ['tray.tooltip', 'settings.title', 'permission.body']) {
      expect(messageText(lang, key)).toContain('Tarvio');
    }
  });
});

describe('language codes', () => {
  it.each([
    ['zh', 'zh-CN', 'zh'], ['zh-CN', 'zh-CN', 'zh'], ['en', 'en', 'en'], ['de', 'de', 'de'], ['ja', 'ja', 'ja'],
    ['es', 'es', 'es'], ['zh-TW', 'en', 'en'], ['zh-cn', 'en', 'en'], ['de-DE', 'en', 'en'], ['en-US', 'en', 'en'],
    ['DE', 'en', 'en'], ['', 'en', 'en'], [undefined, 'en', 'en'], [null, 'en', 'en'], [7, 'en', 'en'],
    ['toString', 'en', 'en'],
  ])('%j: catalogue %s, kit %s', (code, catalogue, kit) => {
    expect(catalogueLanguage(code)).toBe(catalogue);
    expect(kitLanguage(code)).toBe(kit);
  });

  it('turns kit keys back into stored codes', () => {
    expect(languageFromKit('zh')).toBe('zh-CN');
    expect(languageFromKit('de')).toBe('de');
    expect(languageFromKit('en')).toBe('en');
    expect(DEFAULT_LANGUAGE).toBe('en');
  });
});

describe('messageText fallback', () => {
  it('falls back to English, then to the empty text', () => {
    const saved = TABLES.de.sync.errIo;
    try {
      delete TABLES.de.sync.errIo;
      expect(messageText('de', 'sync.errIo')).toBe('Local storage error');
    } finally {
      TABLES.de.sync.errIo = saved;
    }
    expect(messageText('de', 'sync.noSuchKey')).toBe('');
    expect(messageText('fr', 'sync.errIo')).toBe('Local storage error');
    expect(messageText('de', 'sync.errIo.deeper')).toBe('');
    expect(messageText('de', 'toString')).toBe('');
  });

  it('keeps an empty text of the language instead of falling back', () => {
    const saved = TABLES.ja.pin.aria;
    try {
      TABLES.ja.pin.aria = '';
      expect(messageText('ja', 'pin.aria')).toBe('');
    } finally {
      TABLES.ja.pin.aria = saved;
    }
  });

  it('gives the empty text for keys that name a table or a list', () => {
    expect(messageText('en', 'hints.rows')).toBe('');
    expect(messageText('en', 'toolbar.tools')).toBe('');
    expect(messageText('en', 'toolbar')).toBe('');
    expect(messageText('en', 'scroll.reasons.max-length')).toBe('height limit reached');
  });
});

describe('formatMessage', () => {
  it.each([
    ['sync.historyPageOf', { page: 2, pages: 5 }, 'Page 2 / 5'],
    ['settings.quickSavePreview', { path: '/home/a/$x$ $&$1.png' }, 'Will save as: /home/a/$x$ $&$1.png (based on actual save time)'],
    ['scroll.size', { w: 1280, h: 20000 }, '1280 × 20000 px'],
    ['sync.resultFailed', { uploaded: 3 }, 'Synced 3, failed {failed}: {error}'],
    ['pin.aria', { n: 4, extra: 'x' }, 'Pin 4'],
    ['sync.lastSync', { time: '{n}' }, 'Last sync: {n}'],
  ])('%s with %j', (key, values, expected) => {
    expect(formatMessage('en', key, values)).toBe(expected);
  });

  it('inserts a value that names another placeholder literally', () => {
    expect(formatMessage('en', 'sync.historyPageOf', { page: '{pages}', pages: 9 })).toBe('Page {pages} / 9');
  });
});

describe('messagesFor', () => {
  it('returns one cached bundle per catalogue language', () => {
    expect(messagesFor('zh')).toBe(messagesFor('zh-CN'));
    for (const code of ['zh-TW', 'de-DE', 'en-US', '', undefined]) expect(messagesFor(code)).toBe(messagesFor('en'));
    expect(messagesFor('de')).not.toBe(messagesFor('en'));
  });

  it('builds functions for texts with placeholders', () => {
    const m = messagesFor('en');
    expect(m.sync.historyCountLine(12, 0)).toBe('12 records');
    expect(m.sync.historyCountLine(12, 3)).toBe('12 records · 3 failed');
    expect(m.sync).not.toHaveProperty('historyCountLineOk');
    expect(m.tray.emptyBody('F1', 'F3')).toBe('Take a screenshot with F1, then pin it with F3.');
    expect(m.scroll.size(1280, 20000)).toBe('1280 × 20000 px');
    expect(m.hotkeys.registerFailed('Ctrl+Q')).toBe('Failed to register hotkey: Ctrl+Q');
    expect(messagesFor('de').sync.historyCountLine(5, 0)).toBe('5 Einträge');
  });

  it('holds plain texts, the tool and reason tables and the shortcut rows', () => {
    const m = messagesFor('ja');
    expect(m.permission.later).toBe(TABLES.ja.permission.later);
    expect(m.toolbar.tools.marker).toBe(TABLES.ja.toolbar.tools.marker);
    expect(m.scroll.reasons['max-frames']).toBe(TABLES.ja.scroll.reasons['max-frames']);
    expect(m.hints.rows).toEqual(TABLES.ja.hints.rows);
    expect(m.hints.rows).toHaveLength(11);
  });

  it('takes the English rows and texts where a language lacks them', () => {
    const saved = TABLES.es.hints.rows;
    const savedTool = TABLES.es.toolbar.tools.blur;
    try {
      delete TABLES.es.hints.rows;
      delete TABLES.es.toolbar.tools.blur;
      const m = buildMessages('es');
      expect(m.hints.rows).toEqual(TABLES.en.hints.rows);
      expect(m.toolbar.tools.blur).toBe('Blur');
    } finally {
      TABLES.es.hints.rows = saved;
      TABLES.es.toolbar.tools.blur = savedTool;
    }
  });
});

describe('texts the back end copies', () => {
  it('match the settings-save and save-failure texts the back end answers with', () => {
    expect(BACKEND_TEXT_KEYS).toEqual([
      'hotkeys.duplicate', 'hotkeys.registerFailed', 'settings.writeFailed', 'toolbar.saveFailed', 'toolbar.saveNoSpace',
      'toolbar.saveDenied', 'toolbar.saveReadOnly', 'toolbar.saveNoFolder', 'toolbar.saveWriteError',
    ]);
    const texts = backendTexts();
    expect(texts['hotkeys.duplicate'].en).toBe('Hotkeys must not be duplicated');
    expect(texts['hotkeys.registerFailed']['zh-CN']).toBe('无法注册快捷键: {key}');
    expect(Object.keys(texts['hotkeys.duplicate'])).toEqual([...CATALOGUE_LANGUAGES]);
  });

  it('backend-texts.json is up to date (regenerate: node assets/i18n/write-backend-texts.mjs)', () => {
    const file = readFileSync(join(import.meta.dirname, '../../assets/i18n/backend-texts.json'), 'utf8');
    expect(file).toBe(backendTextsJson());
  });
});
