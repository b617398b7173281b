// The in-house UI kit "qen": pure view components whose actions leave through
// callbacks, the theme controller, the language and link tables, and the kit
// stylesheet.
import './ui-kit.css';

export { AboutPanel, versionText } from './AboutPanel.jsx';
export { AccountPanel, accountPanelLabels, avatarLetter, formatAccountDate } from './AccountPanel.jsx';
export { BUTTON_VARIANTS, KitButton, kitButtonClass } from './KitButton.jsx';
export { SegmentedControl } from './SegmentedControl.jsx';
export { SetRow } from './SetRow.jsx';
export { TrayMenu, trayMenuNames } from './TrayMenu.jsx';
export { UpdateDialog, updateDialogLabels } from './UpdateDialog.jsx';
export { WinHeader, winHeaderLabels } from './WinHeader.jsx';
export { useKitDialog } from './dialog.js';
export { DRAG_REGION_ATTRIBUTE, dragRegion } from './dom.js';
export { LANGUAGE_KEYS, LanguageTable, isSupportedLanguage, labelsFor, languageBcp47, mergeLabels } from './languages.js';
export { LinkTable, reportMailto } from './links.js';
export {
  INITIAL_UPDATE_SNAPSHOT, clampPercent, createUpdateController, useUpdateController,
} from './update-controller.js';
export { DARK_QUERY, THEME_PREFS, THEME_STORAGE_KEY, createThemeController } from './theme.js';

// Kept for pages that still show the kit's presence as a number.
export const QEN_VERSION = 1;
