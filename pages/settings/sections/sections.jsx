// The form sections of the preferences page. Text, number and switch fields
// other than the device-frame switch are uncontrolled: they start from the
// record when the form is built and are read back by name when it is saved.
import { AboutPanel, KitButton, SetRow } from '../../assets/ui-kit/index.js';
import { DEVICE_FRAMES } from '../../assets/frames/index.js';
import { HOTKEY_KEYS } from '../save.js';
import { expandSavePath, previewSource } from '../save-path.js';
import { FrameCard } from './FrameCard.jsx';
import { HotkeyRecorder } from './HotkeyRecorder.jsx';

export const QUICK_SAVE_PLACEHOLDER = '/home/you/Desktop/Screenshot_$yyyy-MM-dd_HH-mm-ss$.png';

const Advanced = ({ label, children }) => (
  <details className="advanced">
    <summary>{label}</summary>
    <div className="card">{children}</div>
  </details>
);

// A labelled number field; its text is read back when the form is saved.
const NumberRow = ({ name, label, min, max, value, onLeave }) => (
  <SetRow label={label}>
    <input type="number" name={name} aria-label={label} min={min} max={max} step={1} required
      defaultValue={value} onBlur={onLeave} />
  </SetRow>
);

const Switch = ({ name, label, checked, onChange }) => (
  <input type="checkbox" name={name} aria-label={label} defaultChecked={checked} onChange={onChange} />
);

export function ShellSection({ config, language, m, onFrameShot, onChooseFrame }) {
  const behavior = config.behavior;
  return (
    <>
      <div className="card">
        <SetRow label={m.settings.frameShot} hint={m.settings.frameShotNote}>
          <input type="checkbox" name="frameShot" aria-label={m.settings.frameShot} checked={!!behavior.frameShot}
            onChange={(event) => onFrameShot(event.target.checked)} />
        </SetRow>
      </div>
      <div className="shell-grid" role="group" aria-label={m.settings.sectionShell}>
        {DEVICE_FRAMES.map((frame) => (
          <FrameCard key={frame.id} frame={frame} language={language}
            selected={frame.id === behavior.frameShotFrame} onChoose={onChooseFrame} />
        ))}
      </div>
    </>
  );
}

const HOTKEY_TEXTS = {
  snip: ['snip', 'snipHotkeyAria'],
  pin: ['pin', 'pinHotkeyAria'],
  togglePins: ['togglePins', 'togglePinsHotkeyAria'],
  toggleClickThrough: ['toggleClickThrough', 'toggleClickThroughHotkeyAria'],
};

// recorder: { recordingField, onFocus(key), onBlur(), onCancel(), onClear(key), onRecord(key, text) }
export function HotkeysSection({ hotkeys, m, recorder }) {
  return (
    <div className="card">
      {HOTKEY_KEYS.map((key) => {
        const [label, aria] = HOTKEY_TEXTS[key];
        return (
          <SetRow key={key} label={m.settings[label]}>
            <HotkeyRecorder name={key} value={hotkeys[key] ?? ''} ariaLabel={m.settings[aria]}
              recording={recorder.recordingField === key}
              onFocus={() => recorder.onFocus(key)} onBlur={recorder.onBlur} onCancel={recorder.onCancel}
              onClear={() => recorder.onClear(key)} onRecord={(text) => recorder.onRecord(key, text)} />
          </SetRow>
        );
      })}
    </div>
  );
}

// quickSave: { draft, defaultPath, now, onDraft(text), onLeave(), onChooseDir(), fieldRef }
export function OutputSection({ output, m, quickSave, onLeave }) {
  const source = previewSource({ draft: quickSave.draft, saved: output.quickSavePath, fallback: quickSave.defaultPath });
  const path = expandSavePath(source, quickSave.now());
  return (
    <>
      <div className="card">
        <div id="quick-save-row">
          <SetRow label={m.settings.quickSavePath}>
            <input type="text" name="quickSavePath" ref={quickSave.fieldRef} aria-label={m.settings.quickSavePath}
              defaultValue={output.quickSavePath} placeholder={QUICK_SAVE_PLACEHOLDER} spellCheck={false}
              onChange={(event) => quickSave.onDraft(event.target.value)} onBlur={quickSave.onLeave} />
            <KitButton id="choose-dir" onClick={quickSave.onChooseDir}>{m.settings.chooseDir}</KitButton>
          </SetRow>
          <p id="quick-save-preview" className="qen-row-hint" aria-live="polite">
            {path ? m.settings.quickSavePreview(path) : ''}
          </p>
          <p className="qen-row-hint">{m.settings.quickSaveNote}</p>
        </div>
      </div>
      <Advanced label={m.settings.advanced}>
        <NumberRow name="jpegQuality" label={m.settings.jpegQuality} min={0} max={100}
          value={output.jpegQuality} onLeave={onLeave} />
        <SetRow label={m.settings.namingTemplate}>
          <input type="text" name="namingTemplate" aria-label={m.settings.namingTemplate} required spellCheck={false}
            defaultValue={output.namingTemplate} onBlur={onLeave} />
        </SetRow>
      </Advanced>
    </>
  );
}

function ocrNote(ocrAvailable, m) {
  if (ocrAvailable === null) return '';
  return ocrAvailable ? m.settings.ocrEngineNote : m.toolbar.ocrEngineMissing;
}

export function BehaviorSection({ behavior, m, ocrAvailable, onChange, onLeave }) {
  return (
    <>
      <div className="card">
        {['cancelOnBlur', 'launchAtLogin', 'ocrEnabled'].map((name) => (
          <SetRow key={name} label={m.settings[name]}>
            <Switch name={name} label={m.settings[name]} checked={!!behavior[name]} onChange={onChange} />
          </SetRow>
        ))}
        <p id="ocr-note" className="qen-row-hint" aria-live="polite">{ocrNote(ocrAvailable, m)}</p>
      </div>
      <Advanced label={m.settings.advanced}>
        <NumberRow name="restorePinCount" label={m.settings.restorePinCount} min={0} max={20}
          value={behavior.restorePinCount} onLeave={onLeave} />
        <NumberRow name="historyCount" label={m.settings.historyCount} min={0} max={200}
          value={behavior.historyCount} onLeave={onLeave} />
      </Advanced>
    </>
  );
}

export const REPORT_SUBJECT = 'Tarvio Problem Report';

export function AboutSection({ m, version, checking, onUpdateCheck, onOpenUrl }) {
  const labels = {
    appName: m.settings.appName, version: m.settings.appVersion, checkUpdate: m.settings.checkUpdate,
    checking: m.settings.checking, terms: m.settings.aboutTerms, privacy: m.settings.aboutPrivacy,
    contact: m.settings.aboutContact, report: m.settings.aboutReport,
  };
  return (
    <AboutPanel labels={labels} appName="Tarvio" version={version} checking={checking}
      onUpdateCheck={onUpdateCheck} onOpenUrl={onOpenUrl} reportSubject={REPORT_SUBJECT} />
  );
}
