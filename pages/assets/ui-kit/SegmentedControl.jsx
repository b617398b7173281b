// One choice among a few. A click always reports its option, also when that
// option is already pressed.
export function SegmentedControl({ value, options, onChange, ariaLabel, disabled = false }) {
  return (
    <div className="qen-seg" role="group" aria-label={ariaLabel} aria-disabled={disabled ? 'true' : undefined}>
      {options.map((option) => (
        <button key={String(option.value)} type="button" className="qen-seg-opt"
          aria-pressed={option.value === value} disabled={disabled} onClick={() => onChange?.(option.value)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}
