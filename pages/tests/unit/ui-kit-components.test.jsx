import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  AboutPanel, DRAG_REGION_ATTRIBUTE, KitButton, LinkTable, SegmentedControl, SetRow, TrayMenu, WinHeader,
  isSupportedLanguage, languageBcp47, LanguageTable, mergeLabels, reportMailto,
} from '../../assets/ui-kit/index.js';
import { cleanup, click, render } from './render.js';

afterEach(cleanup);

const labelsOf = (buttons) => buttons.map((b) => [b.getAttribute('aria-label'), b.getAttribute('title')]);

describe('WinHeader', () => {
  it('without onMaximize shows minimize and close, in Chinese by default, and marks the drag region', () => {
    const r = render(<WinHeader title="Tarvio" onMinimize={() => {}} onClose={() => {}} />);
    const buttons = r.$$('button.qen-winheader-btn');
    expect(labelsOf(buttons)).toEqual([['最小化', '最小化'], ['关闭', '关闭']]);
    expect(buttons.every((b) => b.type === 'button')).toBe(true);
    expect(buttons[1].classList.contains('qen-winheader-close')).toBe(true);
    expect(r.$('header.qen-winheader').hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect(r.$('.qen-winheader-brand').hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect(r.$('.qen-winheader-brand').textContent).toBe('Tarvio');
    expect(r.$('.qen-winheader-controls').hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(false);
  });

  it.each([
    ['en', false, 'Maximize', 'maximize'], ['en', true, 'Restore', 'restore'], ['fr', true, 'Restore', 'restore'],
    ['de', true, 'Wiederherstellen', 'restore'], ['ja', false, '最大化', 'maximize'], ['es', true, 'Restaurar', 'restore'],
  ])('lang %s maximized %s: middle button %s', (lang, maximized, label, icon) => {
    const r = render(<WinHeader title="T" lang={lang} maximized={maximized} onMinimize={() => {}} onMaximize={() => {}} onClose={() => {}} />);
    const buttons = r.$$('button');
    expect(buttons).toHaveLength(3);
    expect(buttons[1].getAttribute('aria-label')).toBe(label);
    expect(buttons[1].querySelector('svg').dataset.icon).toBe(icon);
  });

  it('sends each click to its own callback only', () => {
    const calls = [];
    const r = render(<WinHeader title="T" lang="en" onMinimize={() => calls.push('min')} onMaximize={() => calls.push('max')}
      onClose={() => calls.push('close')} />);
    for (const b of r.$$('button')) click(b);
    expect(calls).toEqual(['min', 'max', 'close']);
  });
});

describe('SetRow', () => {
  it('renders label, control and the hint only when given', () => {
    const r = render(<SetRow label="Theme" hint="Pick one"><input id="x" /></SetRow>);
    expect(r.$('.qen-row.qen-setrow > label.qen-label').textContent).toBe('Theme');
    expect(r.$('.qen-control > #x')).not.toBeNull();
    expect(r.$('p.qen-row-hint').textContent).toBe('Pick one');
    r.rerender(<SetRow label="Theme"><input /></SetRow>);
    expect(r.$('.qen-row-hint')).toBeNull();
  });
});

describe('SegmentedControl', () => {
  const options = [{ value: 'system', label: 'System' }, { value: 'light', label: 'Light' }, { value: 'dark', label: 'Dark' }];

  it('presses the matching option and reports every click, also on the pressed one', () => {
    const onChange = vi.fn();
    const r = render(<SegmentedControl value="light" options={options} onChange={onChange} ariaLabel="Theme" />);
    const group = r.$('.qen-seg');
    expect(group.getAttribute('role')).toBe('group');
    expect(group.getAttribute('aria-label')).toBe('Theme');
    expect(group.hasAttribute('aria-disabled')).toBe(false);
    const opts = r.$$('button.qen-seg-opt');
    expect(opts.map((o) => [o.textContent, o.getAttribute('aria-pressed'), o.type])).toEqual([
      ['System', 'false', 'button'], ['Light', 'true', 'button'], ['Dark', 'false', 'button'],
    ]);
    click(opts[1]);
    click(opts[2]);
    expect(onChange.mock.calls).toEqual([['light'], ['dark']]);
  });

  it('with an unknown value presses nothing; disabled blocks every option', () => {
    const onChange = vi.fn();
    const r = render(<SegmentedControl value="sepia" options={options} onChange={onChange} ariaLabel="Theme" disabled />);
    expect(r.$$('[aria-pressed="true"]')).toHaveLength(0);
    expect(r.$('.qen-seg').getAttribute('aria-disabled')).toBe('true');
    expect(r.$$('button').every((b) => b.disabled)).toBe(true);
    click(r.$$('button')[0]);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('AboutPanel', () => {
  const labels = {
    appName: 'Application', version: 'Version', checkUpdate: 'Check for updates', checking: 'Checking…',
    terms: 'Terms', privacy: 'Privacy', contact: 'Contact', report: 'Report',
  };

  it('shows the version, checks for updates and opens each link address', () => {
    const onOpenUrl = vi.fn();
    const onUpdateCheck = vi.fn();
    const r = render(<AboutPanel labels={labels} appName="Tarvio" version="0.14.1" onUpdateCheck={onUpdateCheck}
      onOpenUrl={onOpenUrl} reportSubject="Tarvio Problem Report" />);
    expect(r.$('.qen-about-head-label').textContent).toBe('Application');
    expect(r.$('.qen-about-app').textContent).toBe('Tarvio');
    expect(r.$('.qen-version-num').textContent).toBe('v0.14.1');
    const check = r.$('.qen-version button.qen-btn');
    expect(check.textContent).toBe('Check for updates');
    click(check);
    expect(onUpdateCheck).toHaveBeenCalledTimes(1);
    const links = r.$$('button.qen-about-link');
    expect(links.map((l) => l.querySelector('.qen-about-label').textContent)).toEqual(['Terms', 'Privacy', 'Contact', 'Report']);
    expect(links.every((l) => l.querySelector('svg.qen-ext'))).toBe(true);
    for (const l of links) click(l);
    expect(onOpenUrl.mock.calls.map((c) => c[0])).toEqual([
      LinkTable.terms, LinkTable.privacy, `mailto:${LinkTable.support}?`,
      `mailto:${LinkTable.support}?subject=Tarvio%20Problem%20Report`,
    ]);
  });

  it('shows "…" for an empty version and a disabled checking button', () => {
    const onUpdateCheck = vi.fn();
    const r = render(<AboutPanel labels={labels} appName="Tarvio" version="" checking onUpdateCheck={onUpdateCheck}
      onOpenUrl={() => {}} reportSubject="x" />);
    expect(r.$('.qen-version-num').textContent).toBe('…');
    const check = r.$('.qen-version button');
    expect(check.textContent).toBe('Checking…');
    expect(check.disabled).toBe(true);
    click(check);
    expect(onUpdateCheck).not.toHaveBeenCalled();
  });
});

describe('KitButton', () => {
  it('adds the variant class and passes clicks through', () => {
    const onClick = vi.fn();
    const r = render(<KitButton variant="primary" onClick={onClick}>Go</KitButton>);
    const b = r.$('button');
    expect(b.className).toBe('qen-btn qen-btn-primary');
    expect(b.type).toBe('button');
    click(b);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('TrayMenu', () => {
  const items = [
    { action: 'snip', label: 'Capture', hotkey: 'F1' },
    { action: 'pin', label: 'Pin', hotkey: '' },
    { sep: true },
    { action: 'preferences', label: 'Preferences…', hint: 'soon' },
    { sep: true },
    { action: 'quit', label: 'Quit', danger: true },
  ];

  it('renders brand, version, entries and separators in order', () => {
    const r = render(<TrayMenu items={items} onAction={() => {}} brand="Tarvio" version="" lang="en" />);
    const menu = r.$('.qen-traymenu');
    expect(menu.getAttribute('role')).toBe('menu');
    expect(menu.getAttribute('aria-label')).toBe('Tray menu');
    expect(r.$('.qen-traymenu-brand .qen-traymenu-mark').getAttribute('aria-hidden')).toBe('true');
    expect(r.$('.qen-traymenu-name').textContent).toBe('Tarvio');
    expect(r.$('.qen-traymenu-ver').textContent).toBe('');
    const rows = [...menu.children].slice(1);
    expect(rows.map((row) => row.className)).toEqual([
      'qen-traymenu-item', 'qen-traymenu-item', 'qen-traymenu-sep', 'qen-traymenu-item', 'qen-traymenu-sep',
      'qen-traymenu-item is-danger',
    ]);
    expect(rows.filter((row) => row.classList.contains('qen-traymenu-sep')).every((s) => s.getAttribute('role') === 'separator')).toBe(true);
    const entries = r.$$('.qen-traymenu-item');
    expect(entries.map((e) => [e.getAttribute('role'), e.dataset.action, e.hasAttribute('tabindex')])).toEqual([
      ['menuitem', 'snip', false], ['menuitem', 'pin', false], ['menuitem', 'preferences', false], ['menuitem', 'quit', false],
    ]);
    expect(entries.map((e) => [...e.children].map((c) => `${c.className}=${c.textContent}`))).toEqual([
      ['qen-traymenu-label=Capture', 'qen-traymenu-hotkey=F1'],
      ['qen-traymenu-label=Pin', 'qen-traymenu-hotkey='],
      ['qen-traymenu-label=Preferences…', 'qen-traymenu-hint=soon'],
      ['qen-traymenu-label=Quit'],
    ]);
  });

  it('reports the action of a clicked entry', () => {
    const onAction = vi.fn();
    const r = render(<TrayMenu items={items} onAction={onAction} />);
    click(r.$('[data-action="quit"]'));
    click(r.$('[data-action="snip"]'));
    expect(onAction.mock.calls).toEqual([['quit'], ['snip']]);
  });

  it.each([[undefined, '菜单'], ['zh', '菜单'], ['de', 'Menü'], ['ja', 'メニュー'], ['es', 'Menú'], ['fr', 'Tray menu']])(
    'lang %s names the menu %s', (lang, name) => {
      const r = render(<TrayMenu items={[]} lang={lang} />);
      expect(r.$('.qen-traymenu').getAttribute('aria-label')).toBe(name);
    });

  it('omits the brand row without a brand and the version without a version', () => {
    const r = render(<TrayMenu items={[]} />);
    expect(r.$('.qen-traymenu-brand')).toBeNull();
    r.rerender(<TrayMenu items={[]} brand="Tarvio" />);
    expect(r.$('.qen-traymenu-brand')).not.toBeNull();
    expect(r.$('.qen-traymenu-ver')).toBeNull();
  });
});

describe('language and link tables', () => {
  it('knows the five keys and nothing inherited', () => {
    expect(Object.keys(LanguageTable)).toEqual(['zh', 'en', 'de', 'ja', 'es']);
    expect(languageBcp47).toEqual({ zh: 'zh-CN', en: 'en-US', de: 'de-DE', ja: 'ja-JP', es: 'es-ES' });
    for (const v of ['zh', 'en', 'de', 'ja', 'es']) expect(isSupportedLanguage(v)).toBe(true);
    for (const v of ['zh-CN', 'toString', 'constructor', '__proto__', 'EN', '', null, 3, {}]) expect(isSupportedLanguage(v)).toBe(false);
  });

  it('mergeLabels overlays a partial language entry on the defaults', () => {
    const defaults = { theme: 'Theme', language: 'Language' };
    const table = { de: { theme: 'Design' }, toString: { theme: 'x' } };
    expect(mergeLabels(defaults, table, 'de')).toEqual({ theme: 'Design', language: 'Language' });
    expect(mergeLabels(defaults, table, 'ja')).toEqual(defaults);
    expect(mergeLabels(defaults, {}, 'toString')).toEqual(defaults);
  });

  it('reportMailto percent-encodes everything but letters, digits and - _ . ! ~ * \' ( )', () => {
    expect(reportMailto("a b&c-_.!~*'()é/?=")).toBe(
      `mailto:${LinkTable.support}?subject=a%20b%26c-_.!~*'()%C3%A9%2F%3F%3D`,
    );
    expect(LinkTable.support).toMatch(/^[^@\s]+@[^@\s]+$/);
    expect(LinkTable.terms).toMatch(/^https:\/\//);
  });
});
