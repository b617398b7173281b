import { LANGUAGE_KEYS, LanguageTable, SegmentedControl, SetRow, isSupportedLanguage, mergeLabels } from '../../assets/ui-kit/index.js';

export const generalLabels = {
  en: { theme: 'Theme', language: 'Language', themeSystem: 'System', themeLight: 'Light', themeDark: 'Dark' },
  zh: { theme: '主题', language: '语言', themeSystem: '跟随系统', themeLight: '浅色', themeDark: '深色' },
  de: { theme: 'Erscheinungsbild', language: 'Sprache', themeSystem: 'System', themeLight: 'Hell', themeDark: 'Dunkel' },
  ja: { theme: 'テーマ', language: '言語', themeSystem: 'システムに従う', themeLight: 'ライト', themeDark: 'ダーク' },
  es: { theme: 'Tema', language: 'Idioma', themeSystem: 'Sistema', themeLight: 'Claro', themeDark: 'Oscuro' },
};

// Theme and language rows (kit component): a pure view of `theme` and
// `lang` (a kit language key) that reports choices through its callbacks.
export function GeneralGroup({ lang, theme, onTheme, onLang, disabled = false, langs = LANGUAGE_KEYS }) {
  const labels = mergeLabels(generalLabels.en, generalLabels, lang);
  const options = [
    { value: 'system', label: labels.themeSystem },
    { value: 'light', label: labels.themeLight },
    { value: 'dark', label: labels.themeDark },
  ];
  return (
    <div className="qen-general">
      <SetRow label={labels.theme}>
        <SegmentedControl ariaLabel={labels.theme} value={theme} options={options} disabled={disabled}
          onChange={(value) => onTheme?.(value)} />
      </SetRow>
      <SetRow label={labels.language}>
        <select className="qen-select" aria-label={labels.language} value={lang} disabled={disabled}
          onChange={(event) => onLang?.(event.target.value)}>
          {langs.filter(isSupportedLanguage).map((key) => (
            <option key={key} value={key}>{LanguageTable[key].native}</option>
          ))}
        </select>
      </SetRow>
    </div>
  );
}
