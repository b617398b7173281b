// UI kit entry. Placeholder until the kit lands.
import './ui-kit.css';

export const QEN_VERSION = 0;
