import { createRoot } from 'react-dom/client';
import { QEN_VERSION } from '../assets/ui-kit/index.js';
import { t } from '../assets/i18n/index.js';

function App() {
  return <div data-kit={QEN_VERSION}>{t('appName')}</div>;
}

createRoot(document.getElementById('root')).render(<App />);
