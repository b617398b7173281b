// The preferences application: title bar, side bar, one form with a section
// per side-bar entry, footer status line and toast. Every change is saved at
// once through saveSettings; there is no "Apply".
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { DEFAULT_LANGUAGE, kitLanguage, languageFromKit, messageText, messagesFor } from '../assets/i18n/index.js';
import { languageBcp47 } from '../assets/ui-kit/index.js';
import { AccountPanel } from './account/AccountPanel.jsx';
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
import { UpdateDialog } from './update/UpdateDialog.jsx';
import { useSettings } from './use-settings.js';

export const SERVER_URL_PLACEHOLDER = 'https://dav.example.com/remote.php/dav/files/you';

// Start-up loads that need no order among themselves.
function useStartup({ services, account, updates, settings, setters }) {
  useEffect(() => {
    const { settingsApi, listen } = services;
    let alive = true;
    const cleanups = [];
    updates.start();
    Promise.all([settingsApi.get(), settingsApi.defaultQuickSavePath()]).then(([record, path]) => {
      if (!alive) return;
      setters.setDefaultQuickSavePath(typeof path === 'string' ? path : '');
      settings.setConfig(record);
    }, () => {
      if (alive) settings.setStatus({ text: messageText(DEFAULT_LANGUAGE, 'settings.loadFailed'), ok: false });
    });
    account.init().catch((error) => console.error('account glue init failed', error));
    cleanups.push(account.subscribe(setters.setAccountState));
    cleanups.push(account.onError((error) => console.error('account error', error)));
    listen('account://login-request', () => account.loginRequested()).then((stop) => {
      if (alive) cleanups.push(stop);
      else stop();
    }, (error) => console.error('login-request listen failed', error));
    settingsApi.appVersion().then((v) => alive && setters.setAppVersion(typeof v === 'string' ? v : ''), () => {});
    settingsApi.updateEnabled().then((v) => alive && setters.setUpdateChecksEnabled(v === true), () => {});
    settingsApi.ocrAvailable().then((v) => alive && setters.setOcrAvailable(v === true),
      () => alive && setters.setOcrAvailable(false));
    return () => {
      alive = false;
      for (const stop of cleanups) stop();
      updates.stop();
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

// services: pageServices(); theme: the page's theme controller; account and
// updates: the account glue and update controller; now: the clock of the
// quick-save preview.
export function PreferencesApp({ services, theme, account, updates, win = window, now = () => new Date() }) {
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
  const [accountState, setAccountState] = useState(() => account.state());
  const [updateSnapshot, setUpdateSnapshot] = useState(() => updates.snapshot());
  const mainRef = useRef(null);
  const quickSaveField = useRef(null);

  const language = config?.language ?? DEFAULT_LANGUAGE;
  const m = messagesFor(language);
  const kitLang = kitLanguage(language);
  const messages = () => messagesFor(configRef.current?.language);

  const sync = useSync({ api: services.sync, saveSettings, enqueue: settings.enqueue, formRef, messages });
  const recorder = useHotkeyRecorder({ settings, messages });

  useStartup({
    services, account, updates, settings,
    setters: { setDefaultQuickSavePath, setAccountState, setAppVersion, setUpdateChecksEnabled, setOcrAvailable },
  });
  usePageTheme(theme, config?.theme, root);
  useLayoutEffect(() => {
    doc.title = m.settings.title;
    root.lang = languageBcp47[kitLang];
  }, [language]);
  useEffect(() => updates.subscribe(setUpdateSnapshot), [updates]);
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

  const onUpdateCheck = () => {
    setCheckingUpdate(true);
    updates.check(updateChecksEnabled).then((outcome) => {
      if (outcome?.messageKey) showToast(messageText(configRef.current?.language, outcome.messageKey), outcome.ok);
    }, () => {}).finally(() => setCheckingUpdate(false));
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
        <AccountPanel lang={kitLang} state={accountState} available={account.available}
          onLogin={() => account.login().catch(() => {})} />
      </div>
    ),
    sync: (
      <div className="card">
        <SyncGroup config={config.sync} hasPassword={sync.syncStatus?.hasPassword === true}
          status={groupStatus(sync.syncStatus)} busy={sync.syncBusy} message={sync.syncMessage?.text}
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
        labels={historyLabels(m)} onClose={() => sync.setHistoryOpen(false)} onRetry={sync.onRetry} />
      <UpdateDialog snapshot={updateSnapshot} lang={kitLang} />
    </div>
  );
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
