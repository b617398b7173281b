// The preferences application: title bar, side bar, one form with a section
// per side-bar entry, footer status line and toast. Every change is saved at
// once through saveSettings; there is no "Apply".
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  DEFAULT_LANGUAGE, formatMessage, kitLanguage, languageFromKit, messageText, messagesFor,
} from '../assets/i18n/index.js';
import { AccountPanel, UpdateDialog, languageBcp47, useUpdateController } from '../assets/ui-kit/index.js';
import { useAccountSection } from './account/use-account.js';
import { PreferencesHeader } from './header.jsx';
import { withGroup, withTop } from './save.js';
import { pickedSavePath } from './save-path.js';
import { GeneralGroup } from './sections/GeneralGroup.jsx';
import {
  AboutSection, BehaviorSection, HotkeysSection, OutputSection, ShellSection,
} from './sections/sections.jsx';
import { FORM_ORDER, SideBar, sectionLabel } from './sidebar.jsx';
import { SyncGroup } from './sync/SyncGroup.jsx';
import { SyncHistoryDialog } from './sync/SyncHistoryDialog.jsx';
import { groupStatus, recordStatusText } from './sync/logic.js';
import { useSync } from './sync/use-sync.js';
import { usePageTheme } from './theme.js';
import { useToast } from './toast.js';
import { useViewProbes } from './view-probes.js';
import { useSettings } from './use-settings.js';

export const SERVER_URL_PLACEHOLDER = 'https://dav.example.com/remote.php/dav/files/you';

// The first update check 10 s after start, then one every 4 hours.
export const UPDATE_OPTIONS = Object.freeze({
  checkSchedule: Object.freeze({ initialDelayMs: 10_000, intervalMs: 4 * 60 * 60 * 1000 }),
});

// Start-up loads that need no order among themselves. The update schedule
// has started before (useUpdateController's effect runs first).
function useStartup({ services, accountSection, settings, setters }) {
  useEffect(() => {
    const { settingsApi } = services;
    let alive = true;
    Promise.all([settingsApi.get(), settingsApi.defaultQuickSavePath()]).then(([record, path]) => {
      if (!alive) return;
      setters.setDefaultQuickSavePath(typeof path === 'string' ? path : '');
      settings.setConfig(record);
    }, () => {
      if (alive) settings.setStatus({ text: messageText(DEFAULT_LANGUAGE, 'settings.loadFailed'), ok: false });
    });
    const disconnectAccount = accountSection.connect();
    settingsApi.appVersion().then((v) => alive && setters.setAppVersion(typeof v === 'string' ? v : ''), () => {});
    settingsApi.updateEnabled().then((v) => alive && setters.setUpdateChecksEnabled(v === true), () => {});
    settingsApi.ocrAvailable().then((v) => alive && setters.setOcrAvailable(v === true),
      () => alive && setters.setOcrAvailable(false));
    return () => {
      alive = false;
      disconnectAccount();
    };
  }, []);
}

function useHotkeyRecorder({ settings, messages }) {
  const [recordingField, setRecordingField] = useState(null);
  const clearStatus = () => settings.setStatus({ text: '', ok: false });
  const save = (key, text) => settings.saveSettings(withGroup('hotkeys', { [key]: text }));
  return {
    recordingField,
    onFocus: (key) => {
      setRecordingField(key);
      settings.setStatus({ text: messages().settings.recordingHint, ok: false });
    },
    onBlur: () => setRecordingField(null),
    onCancel: clearStatus,
    onClear: (key) => {
      clearStatus();
      save(key, '');
    },
    onRecord: (key, text) => {
      clearStatus();
      save(key, text);
    },
  };
}

// services: pageServices(); theme: the page's theme controller; account: the
// account glue; updater: the updater adapter and updateOptions the update
// controller's options; now: the clock of the quick-save preview.
export function PreferencesApp({
  services, theme, account, updater, updateOptions = UPDATE_OPTIONS, win = window, now = () => new Date(),
}) {
  const doc = win.document;
  const root = doc.documentElement;
  const [toast, showToast] = useToast(win);
  const settings = useSettings({ settingsApi: services.settingsApi, showToast, doc });
  const { config, configRef, formRef, saveSettings, status } = settings;
  const [defaultQuickSavePath, setDefaultQuickSavePath] = useState('');
  const [activeSection, setActiveSection] = useState('general');
  const [appVersion, setAppVersion] = useState('');
  const [updateChecksEnabled, setUpdateChecksEnabled] = useState(false);
  const [checkingUpdate, setCheckingUpdate] = useState(false);
  const [ocrAvailable, setOcrAvailable] = useState(null);
  const [updateSnapshot, updates] = useUpdateController(updater, updateOptions);
  const accountSection = useAccountSection({ account, listen: services.listen });
  useViewProbes(services.invoke, doc);
  const mainRef = useRef(null);
  const quickSaveField = useRef(null);

  const language = config?.language ?? DEFAULT_LANGUAGE;
  const m = messagesFor(language);
  const kitLang = kitLanguage(language);
  const messages = () => messagesFor(configRef.current?.language);

  const sync = useSync({ api: services.sync, saveSettings, enqueue: settings.enqueue, formRef, messages });
  const recorder = useHotkeyRecorder({ settings, messages });

  useStartup({
    services, accountSection, settings,
    setters: { setDefaultQuickSavePath, setAppVersion, setUpdateChecksEnabled, setOcrAvailable },
  });
  usePageTheme(theme, config?.theme, root);
  useLayoutEffect(() => {
    doc.title = m.settings.title;
    root.lang = languageBcp47[kitLang];
  }, [language]);
  useEffect(() => {
    if (updateSnapshot?.phase !== 'offered') return;
    services.settingsApi.showWindow().catch((error) => console.error('show settings for update offer failed', error));
  }, [updateSnapshot?.phase]);

  const selectSection = (id) => {
    if (id === activeSection) return;
    setActiveSection(id);
    if (mainRef.current) mainRef.current.scrollTop = 0;
    if (id === 'sync') sync.refreshSync();
  };

  const saveForm = () => saveSettings();
  const quickSave = {
    draft: settings.quickSaveDraft,
    defaultPath: defaultQuickSavePath,
    now,
    fieldRef: quickSaveField,
    onDraft: settings.setQuickSaveDraft,
    onLeave: () => {
      settings.setQuickSaveDraft(null);
      saveForm();
    },
    onChooseDir: () => services.settingsApi.chooseQuickSaveDir().then((folder) => {
      if (typeof folder !== 'string' || !folder) return;
      const field = quickSaveField.current;
      const text = pickedSavePath(folder, field?.value ?? '');
      if (field) field.value = text;
      settings.setQuickSaveDraft(text);
      saveForm();
    }, () => {}),
  };

  // The about panel's manual check; its toast speaks the newest record's language.
  const onUpdateCheck = () => {
    const text = (key, values) => formatMessage(configRef.current?.language, key, values);
    if (!updateChecksEnabled) {
      showToast(text('update.unavailable'), false);
      return;
    }
    setCheckingUpdate(true);
    updates.checkNow().then((outcome) => {
      if (outcome === 'up-to-date') showToast(text('update.upToDate'), true);
      else if (outcome === 'available') showToast(text('update.availableToast', { version: updates.getSnapshot().version ?? '' }), true);
      else showToast(text('update.checkFailed'), false);
    }, () => showToast(text('update.checkFailed'), false)).finally(() => setCheckingUpdate(false));
  };

  const section = (id, content) => (
    <section key={id} className="page" id={`sec-${id}`} data-tab={id} hidden={id !== activeSection}>
      <h2>{sectionLabel(id, m)}</h2>
      {content}
    </section>
  );

  const contents = config ? {
    general: (
      <div className="card">
        <GeneralGroup lang={kitLang} theme={config.theme}
          onTheme={(value) => saveSettings(withTop('theme', value))}
          onLang={(key) => saveSettings(withTop('language', languageFromKit(key)))} />
      </div>
    ),
    shell: (
      <ShellSection config={config} language={language} m={m}
        onFrameShot={(checked) => saveSettings(undefined, { frameShot: checked })}
        onChooseFrame={(id) => saveSettings(withGroup('behavior', { frameShot: true, frameShotFrame: id }))} />
    ),
    hotkeys: <HotkeysSection hotkeys={config.hotkeys} m={m} recorder={recorder} />,
    output: <OutputSection output={config.output} m={m} quickSave={quickSave} onLeave={saveForm} />,
    behavior: <BehaviorSection behavior={config.behavior} m={m} ocrAvailable={ocrAvailable} onChange={saveForm} onLeave={saveForm} />,
    account: (
      <div className="card">
        <AccountPanel lang={kitLang} loading={!accountSection.state} signedIn={accountSection.state?.loggedIn === true}
          busy={accountSection.busy} error={accountSection.errorKey ? messageText(language, accountSection.errorKey) : ''}
          email={accountSection.state?.email ?? ''} lastSyncAt={accountSection.state?.syncedAt ?? null}
          onSignin={accountSection.signIn} onLogout={accountSection.signOut} />
      </div>
    ),
    sync: (
      <div className="card">
        <SyncGroup config={config.sync} hasPassword={sync.syncStatus?.hasPassword === true}
          status={groupStatus(sync.syncStatus, m.sync, m.keyring)} busy={sync.syncBusy} message={sync.syncMessage?.text}
          messageOk={sync.syncMessage?.ok} historyCount={sync.syncHistory.length}
          labels={{ ...m.sync, serverUrlPlaceholder: SERVER_URL_PLACEHOLDER, remoteDirPlaceholder: 'Tarvio' }}
          onPersist={sync.onPersist} onTest={sync.onTest} onSyncNow={sync.onSyncNow}
          onOpenHistory={() => sync.setHistoryOpen(true)} />
      </div>
    ),
    about: (
      <AboutSection m={m} version={appVersion} checking={checkingUpdate} onUpdateCheck={onUpdateCheck}
        onOpenUrl={(url) => services.settingsApi.openExternal(url).catch(() => {})} />
    ),
  } : null;

  const statusLine = <p id="status" role="status" className={status.ok ? 'ok' : undefined}>{status.text}</p>;

  return (
    <div className="app">
      <PreferencesHeader lang={kitLang} windowApi={services.windowApi} frame={services.frame} root={root} />
      <SideBar active={activeSection} messages={m} onSelect={selectSection} />
      <main className="content" ref={mainRef}>
        <h1 className="heading">{m.settings.heading}</h1>
        {config ? (
          <form key={settings.formKey} id="settings-form" name="settings-form" ref={formRef} noValidate
            onSubmit={(event) => event.preventDefault()} onKeyDown={stopEnterSubmit}>
            {FORM_ORDER.map((id) => section(id, contents[id]))}
            {statusLine}
          </form>
        ) : statusLine}
      </main>
      <div id="toast" role="status" className={toastClass(toast)} key={toast?.id ?? 0}>{toast?.text ?? ''}</div>
      <SyncHistoryDialog open={sync.historyOpen} records={sync.syncHistory}
        labels={historyLabels(m)} onClose={() => sync.setHistoryOpen(false)} onRetry={sync.onRetry}
        onShown={sync.onHistoryShown} />
      <UpdateDialog snapshot={updateSnapshot} lang={kitLang} refusedText={refusedText(m, updateSnapshot.refused)}
        onAccept={updates.accept} onDismiss={updates.dismiss} onRetry={updates.retry}
        onInstall={updates.installAndRelaunch} />
    </div>
  );
}

// What the update dialog says of a refused package, by the kind of refusal.
function refusedText(m, refused) {
  if (refused === 'signature') return m.update.refusedSignature;
  if (refused === 'version') return m.update.refusedVersion;
  return undefined;
}

function historyLabels(m) {
  return {
    title: m.sync.historyTitle,
    countLine: m.sync.historyCountLine,
    empty: m.sync.historyEmpty,
    retry: m.sync.historyRetry,
    pageOf: m.sync.historyPageOf,
    prev: m.sync.historyPrev,
    next: m.sync.historyNext,
    close: m.sync.historyClose,
    statusText: (record) => recordStatusText(record, m.sync),
  };
}

function toastClass(toast) {
  if (!toast) return 'toast';
  return toast.ok ? 'toast show' : 'toast show err';
}

// Enter in a field never submits the form: a submitted form would navigate
// the window and lose every unsaved state. The fields that act on Enter
// (the password) handle it themselves.
function stopEnterSubmit(event) {
  if (event.key !== 'Enter') return;
  const target = event.target;
  if (target instanceof target.ownerDocument.defaultView.HTMLInputElement) event.preventDefault();
}
