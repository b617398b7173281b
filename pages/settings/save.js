// Building a settings candidate from the form, and the one queue every save
// and password store runs on.
export const HOTKEY_KEYS = Object.freeze(['snip', 'pin', 'togglePins', 'toggleClickThrough']);
export const DEFAULT_SYNC = Object.freeze({ enabled: false, serverUrl: '', username: '', remoteDir: 'Tarvio' });
export const DEFAULT_FRAME = 'macbook';

const field = (form, name) => form.elements.namedItem(name);
const text = (form, name) => field(form, name)?.value ?? '';
const checked = (form, name) => !!field(form, name)?.checked;

// A number field's value, or undefined when it is empty or not a number:
// the key is then left out and the back end keeps its default, so an emptied
// history count never saves 0 (which would erase every display's history).
export function numberField(form, name) {
  const raw = text(form, name).trim();
  if (raw === '') return undefined;
  const value = Number(raw);
  return Number.isFinite(value) ? value : undefined;
}

// Drops the keys whose value is undefined, keeping the order of the rest.
const defined = (object) => Object.fromEntries(Object.entries(object).filter(([, v]) => v !== undefined));

// The whole record as the form shows it; overrides replace single values of
// controlled elements whose new state the DOM does not hold yet.
export function candidateFromForm(form, newest, overrides = {}) {
  const behavior = newest?.behavior ?? {};
  return {
    language: newest?.language ?? 'en',
    theme: newest?.theme ?? 'system',
    hotkeys: Object.fromEntries(HOTKEY_KEYS.map((key) => [key, text(form, key)])),
    output: defined({
      jpegQuality: numberField(form, 'jpegQuality'),
      namingTemplate: text(form, 'namingTemplate'),
      quickSavePath: text(form, 'quickSavePath'),
    }),
    behavior: defined({
      cancelOnBlur: checked(form, 'cancelOnBlur'),
      restorePinCount: numberField(form, 'restorePinCount'),
      historyCount: numberField(form, 'historyCount'),
      launchAtLogin: checked(form, 'launchAtLogin'),
      ocrEnabled: checked(form, 'ocrEnabled'),
      frameShot: overrides.frameShot ?? checked(form, 'frameShot'),
      frameShotFrame: behavior.frameShotFrame ?? DEFAULT_FRAME,
    }),
    sync: newest?.sync ?? { ...DEFAULT_SYNC },
  };
}

export const withTop = (key, value) => (newest) => ({ ...newest, [key]: value });

export const withGroup = (group, values) => (newest) => ({ ...newest, [group]: { ...newest[group], ...values } });

// Runs tasks one after another, each after the previous one has settled, so
// an answer that arrives late can never be applied over a newer one and a
// password is stored under the user name saved just before it.
export function createQueue() {
  let tail = Promise.resolve();
  return function enqueue(task) {
    const run = tail.then(task);
    tail = run.catch(() => {});
    return run;
  };
}
