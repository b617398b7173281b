import { t } from '../assets/i18n/index.js';

document.getElementById('root').dataset.page = `permission-notice ${t('appName')}`;
