// The desktop keyring's refusals as the back end names them at the start of
// an error text ("keyring_locked: Platform secure storage failure: …"), and
// the catalogue texts (group "keyring") each is shown as.
const REFUSALS = Object.freeze({
  keyring_cancelled: 'cancelled',
  keyring_locked: 'locked',
  keyring_unavailable: 'unavailable',
});

const textOf = (error) => String(error instanceof Error ? error.message : (error ?? ''));

// The member of the "keyring" group that says what the keyring did, or null
// for any other error.
export function keyringRefusal(error) {
  const text = textOf(error);
  const colon = text.indexOf(':');
  const code = (colon < 0 ? text : text.slice(0, colon)).trim();
  return Object.hasOwn(REFUSALS, code) ? REFUSALS[code] : null;
}

// The sentence for a keyring refusal in the given "keyring" texts, or null.
export function keyringText(error, keyring) {
  const refusal = keyringRefusal(error);
  return refusal && keyring ? keyring[refusal] : null;
}
