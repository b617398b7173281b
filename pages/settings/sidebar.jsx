// The side bar: eight sections in a fixed order, each with a 16 px line
// icon. At 760 px and narrower only the icons show; the label stays the
// button's accessible name.
const icon = {
  width: 16, height: 16, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', strokeWidth: 1.4,
  strokeLinecap: 'round', strokeLinejoin: 'round', 'aria-hidden': true, focusable: false,
};

const ICONS = {
  account: (
    <svg {...icon}><circle cx="8" cy="5.5" r="2.75" /><path d="M2.75 14c.8-2.6 2.8-4 5.25-4s4.45 1.4 5.25 4" /></svg>
  ),
  sync: (
    <svg {...icon}>
      <path d="M13.25 6.5A5.4 5.4 0 0 0 3.1 5.2M2.75 9.5a5.4 5.4 0 0 0 10.15 1.3" />
      <path d="M3 2.5v2.9h2.9M13 13.5v-2.9h-2.9" />
    </svg>
  ),
  general: (
    <svg {...icon}>
      <path d="M2.5 4h11M2.5 8h11M2.5 12h11" />
      <path d="M5.5 2.4v3.2M10.5 6.4v3.2M7 10.4v3.2" strokeWidth="2" />
    </svg>
  ),
  hotkeys: (
    <svg {...icon}>
      <rect x="1.75" y="4" width="12.5" height="8" rx="1.6" />
      <path d="M4.5 6.6h.01M7 6.6h.01M9.5 6.6h.01M12 6.6h.01M5.5 9.4h5" />
    </svg>
  ),
  output: <svg {...icon}><path d="M8 2.25v8M4.75 7 8 10.25 11.25 7M3 13.5h10" /></svg>,
  shell: (
    <svg {...icon}><rect x="1.75" y="2.5" width="12.5" height="8.5" rx="1.4" /><path d="M6 14h4M8 11v3" /></svg>
  ),
  behavior: (
    <svg {...icon}>
      <path d="m8 1.9 1.85 3.75 4.15.6-3 2.92.7 4.13L8 11.35 4.3 13.3l.7-4.13-3-2.92 4.15-.6z" />
    </svg>
  ),
  about: <svg {...icon}><circle cx="8" cy="8" r="6.1" /><path d="M8 7.25V11M8 5h.01" /></svg>,
};

export const SECTION_IDS = Object.freeze(['account', 'sync', 'general', 'hotkeys', 'output', 'shell', 'behavior', 'about']);

// The order the sections stand in the form.
export const FORM_ORDER = Object.freeze(['general', 'shell', 'hotkeys', 'output', 'behavior', 'account', 'sync', 'about']);

export function sectionLabel(id, m) {
  switch (id) {
    case 'account': return m.account.sectionAccount;
    case 'sync': return m.sync.section;
    case 'general': return m.settings.sectionGeneral;
    case 'hotkeys': return m.settings.sectionHotkeys;
    case 'output': return m.settings.sectionOutput;
    case 'shell': return m.settings.sectionShell;
    case 'behavior': return m.settings.sectionBehavior;
    default: return m.settings.sectionAbout;
  }
}

export function SideBar({ active, messages, onSelect }) {
  return (
    <nav className="sidebar" aria-label={messages.settings.heading}>
      {SECTION_IDS.map((id) => {
        const label = sectionLabel(id, messages);
        const on = id === active;
        return (
          <button key={id} type="button" className={on ? 'nav-item on' : 'nav-item'} data-section={id}
            aria-current={on ? 'page' : undefined} aria-label={label} title={label} onClick={() => onSelect(id)}>
            {ICONS[id]}
            <span className="nav-label">{label}</span>
          </button>
        );
      })}
    </nav>
  );
}
