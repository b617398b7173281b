import './tray-menu.css';
import { createRoot } from 'react-dom/client';
import { QEN_VERSION } from '../assets/ui-kit/index.js';
import { t } from '../assets/i18n/index.js';

function Menu() {
  return <nav data-kit={QEN_VERSION}>{t('appName')}</nav>;
}

createRoot(document.getElementById('root')).render(<Menu />);
