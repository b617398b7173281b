// A labelled settings row: label, control area, optional hint line.
export function SetRow({ label, hint, children }) {
  return (
    <div className="qen-row qen-setrow">
      <label className="qen-label">{label}</label>
      <div className="qen-control">{children}</div>
      {hint ? <p className="qen-row-hint">{hint}</p> : null}
    </div>
  );
}
