import { t } from '../assets/i18n/index.js';

document.getElementById('root').dataset.page = `scroll-hud ${t('appName')}`;
