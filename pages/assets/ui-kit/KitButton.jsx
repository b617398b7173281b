// The kit's button look: "qen-btn" plus an optional variant class.
export const BUTTON_VARIANTS = Object.freeze(['primary', 'ghost', 'danger', 'icon']);

export function kitButtonClass(variant, extra) {
  return ['qen-btn', variant ? `qen-btn-${variant}` : null, extra].filter(Boolean).join(' ');
}

export function KitButton({ variant, className, type = 'button', children, ...rest }) {
  return <button type={type} className={kitButtonClass(variant, className)} {...rest}>{children}</button>;
}
