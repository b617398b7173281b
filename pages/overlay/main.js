import { t } from '../assets/i18n/index.js';
import { ANNOTATION_TOOLS } from '../assets/toolbar/index.js';
import { DEVICE_FRAMES } from '../assets/frames/index.js';

document.getElementById('root').dataset.page = `overlay ${t('appName')} ${ANNOTATION_TOOLS.length} ${DEVICE_FRAMES.length}`;
