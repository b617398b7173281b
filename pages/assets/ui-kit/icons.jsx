// 14 × 14 outline icons, stroke 1.5 in the current text colour.
const base = {
  width: 14, height: 14, viewBox: '0 0 14 14', fill: 'none', stroke: 'currentColor', strokeWidth: 1.5,
  strokeLinecap: 'round', strokeLinejoin: 'round', 'aria-hidden': true, focusable: false,
};

export const IconMinimize = () => <svg {...base} data-icon="minimize"><path d="M3 7h8" /></svg>;

export const IconMaximize = () => (
  <svg {...base} data-icon="maximize"><rect x="2.75" y="2.75" width="8.5" height="8.5" rx="1.5" /></svg>
);

export const IconRestore = () => (
  <svg {...base} data-icon="restore">
    <rect x="2.5" y="4.5" width="7" height="7" rx="1.2" />
    <path d="M4.5 4.5V3.7c0-.66.54-1.2 1.2-1.2h4.6c.66 0 1.2.54 1.2 1.2v4.6c0 .66-.54 1.2-1.2 1.2h-.8" />
  </svg>
);

export const IconClose = () => <svg {...base} data-icon="close"><path d="M3.5 3.5l7 7M10.5 3.5l-7 7" /></svg>;

export const IconExternal = ({ className }) => (
  <svg {...base} className={className} data-icon="external">
    <path d="M8.5 2.5h3v3M11.5 2.5L6.5 7.5" />
    <path d="M10.5 8.5v2a1 1 0 0 1-1 1h-6a1 1 0 0 1-1-1v-6a1 1 0 0 1 1-1h2" />
  </svg>
);
