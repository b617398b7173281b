// The message catalogue: five language tables built into the module, texts
// addressed by dotted keys, "{name}" placeholders, and per-language bundles
// (Messages) cached for the life of the page. Nothing here fails: unknown
// languages read English, missing texts read English, then the empty text.
import en from './tables/en.js';
import zhCN from './tables/zh-CN.js';
import de from './tables/de.js';
import ja from './tables/ja.js';
import es from './tables/es.js';

export const DEFAULT_LANGUAGE = 'en';

// Catalogue codes in table order.
export const CATALOGUE_LANGUAGES = Object.freeze(['en', 'zh-CN', 'de', 'ja', 'es']);

export const TABLES = Object.freeze({ en, 'zh-CN': zhCN, de, ja, es });

const own = (object, key) => object !== null && typeof object === 'object' && Object.hasOwn(object, key);

// "zh" and "zh-CN" give "zh-CN"; the other four codes give themselves; any
// other value (regional codes, other letter case, non-text) gives "en".
export function catalogueLanguage(code) {
  if (code === 'zh' || code === 'zh-CN') return 'zh-CN';
  if (code === 'en' || code === 'de' || code === 'ja' || code === 'es') return code;
  return DEFAULT_LANGUAGE;
}

// Stored language code -> kit language key.
export function kitLanguage(code) {
  if (code === 'zh-CN' || code === 'zh') return 'zh';
  if (code === 'en' || code === 'de' || code === 'ja' || code === 'es') return code;
  return 'en';
}

// Kit language key -> the code stored in the settings ("zh-CN", never "zh").
export function languageFromKit(key) {
  return key === 'zh' ? 'zh-CN' : key;
}

// Walks a table along the parts of a dotted key; undefined when a step is
// missing or meets something that is not a table.
function walk(table, key) {
  let node = table;
  for (const part of String(key).split('.')) {
    if (!own(node, part)) return undefined;
    node = node[part];
  }
  return node;
}

function lookup(code, key) {
  const table = TABLES[catalogueLanguage(code)];
  const found = walk(table, key);
  return found === undefined ? walk(en, key) : found;
}

// The text of a key, falling back to English, then to "". A key naming a
// table or a list also gives "".
export function messageText(code, key) {
  const found = lookup(code, key);
  return typeof found === 'string' ? found : '';
}

// Fills "{name}" placeholders from values, inserting each value literally.
// One pass over the text: a value that happens to contain "{other}" is not
// filled again. Placeholders without a value stay as they are.
export function fillPlaceholders(text, values = {}) {
  return text.replace(/\{([^{}]+)\}/g, (whole, name) =>
    own(values, name) && values[name] !== undefined ? String(values[name]) : whole);
}

export function formatMessage(code, key, values = {}) {
  return fillPlaceholders(messageText(code, key), values);
}

// Members that are functions of their placeholder values, parameters in order.
export const MESSAGE_FUNCTIONS = Object.freeze({
  'tray.emptyBody': ['snip', 'pin'],
  'settings.quickSavePreview': ['path'],
  'settings.writeFailed': ['error'],
  'sync.failedPending': ['n'],
  'sync.failedPendingError': ['n', 'error'],
  'sync.historyCountLine': ['total', 'failed'],
  'sync.historyPageOf': ['page', 'pages'],
  'sync.lastSync': ['time'],
  'sync.lastSyncFailed': ['time'],
  'sync.phaseSyncing': ['n'],
  'sync.resultOk': ['uploaded'],
  'sync.resultFailed': ['uploaded', 'failed', 'error'],
  'sync.resultNotSent': ['error'],
  'sync.resultPartlySent': ['uploaded', 'error'],
  'hotkeys.registerFailed': ['key'],
  'hotkeys.invalidFormat': ['key'],
  'toolbar.toolTitle': ['label'],
  'toolbar.ocrCopied': ['n'],
  'toolbar.ocrDownloading': ['done', 'total'],
  'toolbar.ocrExportSaved': ['path'],
  'toolbar.saveFailed': ['path', 'reason'],
  'toolbar.saveWriteError': ['error'],
  'scroll.progress': ['frames', 'height'],
  'scroll.plusPx': ['dy'],
  'scroll.size': ['w', 'h'],
  'scroll.keptLost': ['w', 'h'],
  'pin.aria': ['n'],
  'update.availableToast': ['version'],
});

function memberFunction(code, key, params) {
  if (key === 'sync.historyCountLine') {
    return (total, failed) => (Number(failed) > 0
      ? formatMessage(code, 'sync.historyCountLine', { total, failed })
      : formatMessage(code, 'sync.historyCountLineOk', { total }));
  }
  return (...args) => formatMessage(code, key, Object.fromEntries(params.map((p, i) => [p, args[i]])));
}

function textsOf(code, group) {
  return Object.fromEntries(Object.keys(walk(en, group)).map((name) => [name, messageText(code, `${group}.${name}`)]));
}

// Builds the Messages bundle of one catalogue language.
export function buildMessages(code) {
  const lang = catalogueLanguage(code);
  const bundle = {};
  for (const [group, members] of Object.entries(en)) {
    const out = {};
    for (const name of Object.keys(members)) {
      const key = `${group}.${name}`;
      if (key === 'sync.historyCountLineOk') continue;
      if (key === 'hints.rows') {
        const rows = walk(TABLES[lang], key);
        out.rows = (Array.isArray(rows) ? rows : en.hints.rows).map((row) => ({ ...row }));
      } else if (key === 'toolbar.tools' || key === 'scroll.reasons') {
        out[name] = textsOf(lang, key);
      } else if (own(MESSAGE_FUNCTIONS, key)) {
        out[name] = memberFunction(lang, key, MESSAGE_FUNCTIONS[key]);
      } else {
        out[name] = messageText(lang, key);
      }
    }
    bundle[group] = out;
  }
  return bundle;
}

const cache = new Map();

// The bundle of a language code; the same object for every code that
// normalises to the same language.
export function messagesFor(code) {
  const lang = catalogueLanguage(code);
  let bundle = cache.get(lang);
  if (!bundle) {
    bundle = buildMessages(lang);
    cache.set(lang, bundle);
  }
  return bundle;
}

// Every leaf text of a table as [dotted key, text] pairs (list rows as
// "hints.rows.<index>.<field>").
export function leafEntries(table, prefix = '') {
  const out = [];
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (value !== null && typeof value === 'object') out.push(...leafEntries(value, key));
    else out.push([key, value]);
  }
  return out;
}

// Older pages' shorthand: the text of a key in a language (English default).
export function t(key, code = DEFAULT_LANGUAGE) {
  return messageText(code, key);
}
