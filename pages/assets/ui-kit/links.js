// The maker's public links. The site domain and the support address are
// build settings (CMake passes them to Vite as VITE_* variables).
const env = import.meta.env ?? {};
const SITE_DOMAIN = env.VITE_SITE_DOMAIN || 'tarvio.example';
const SUPPORT_ADDRESS = env.VITE_SUPPORT_ADDRESS || `support@${SITE_DOMAIN}`;

export const LinkTable = Object.freeze({
  terms: `https://${SITE_DOMAIN}/terms`,
  privacy: `https://${SITE_DOMAIN}/privacy`,
  support: SUPPORT_ADDRESS,
});

// "mailto:" + support address + "?subject=" + the subject as a URI component
// (everything but letters, digits and - _ . ! ~ * ' ( ) percent-encoded).
export function reportMailto(subject) {
  return `mailto:${LinkTable.support}?subject=${encodeURIComponent(String(subject ?? ''))}`;
}
