// Short status messages at the bottom centre of the overlay.
export const TOAST_MS = 3000;

export function createToastElement(doc = document) {
  const el = doc.createElement('div');
  el.setAttribute('role', 'status');
  el.className = 'overlay-toast';
  return el;
}

export function showToast(message, doc = document, parent = doc.body) {
  const el = createToastElement(doc);
  el.textContent = message;
  parent.appendChild(el);
  setTimeout(() => el.remove(), TOAST_MS);
  return el;
}

// "QR code copied:" and the text, cut to 40 characters and "…".
export function qrToastText(prefix, text) {
  const chars = Array.from(String(text ?? ''));
  const shown = chars.length > 40 ? `${chars.slice(0, 40).join('')}\u2026` : chars.join('');
  return `${prefix}:${shown}`;
}
