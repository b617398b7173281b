import { IconExternal } from './icons.jsx';
import { KitButton } from './KitButton.jsx';
import { LinkTable, reportMailto } from './links.js';

// "v" + version, or "…" while the version is not known.
export function versionText(version) {
  return version ? `v${version}` : '…';
}

export function AboutPanel({ labels, appName, version, checking = false, onUpdateCheck, onOpenUrl, reportSubject }) {
  const links = [
    ['terms', labels.terms, LinkTable.terms],
    ['privacy', labels.privacy, LinkTable.privacy],
    // The back end opens mail links only in the form "mailto:<support>?…".
    ['contact', labels.contact, `mailto:${LinkTable.support}?`],
    ['report', labels.report, reportMailto(reportSubject)],
  ];
  return (
    <div className="qen-about">
      <div className="qen-about-body">
        <div className="qen-about-head">
          <span className="qen-about-head-label">{labels.appName}</span>
          <span className="qen-about-app">{appName}</span>
        </div>
        <div className="qen-about-row">
          <span className="qen-about-label">{labels.version}</span>
          <div className="qen-about-control qen-version">
            <span className="qen-version-num">{versionText(version)}</span>
            <KitButton disabled={checking} onClick={() => onUpdateCheck?.()}>
              {checking ? labels.checking : labels.checkUpdate}
            </KitButton>
          </div>
        </div>
        {links.map(([row, label, address]) => (
          <button key={row} type="button" className="qen-about-link" data-link={row}
            onClick={() => onOpenUrl?.(address)}>
            <span className="qen-about-label">{label}</span>
            <IconExternal className="qen-ext" />
          </button>
        ))}
      </div>
    </div>
  );
}
