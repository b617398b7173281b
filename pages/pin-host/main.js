import './pin-host.css';
import { ANNOTATION_TOOLS } from '../assets/toolbar/index.js';

document.getElementById('root').dataset.page = `pin-host ${ANNOTATION_TOOLS.length}`;
