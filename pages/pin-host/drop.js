// SPDX-License-Identifier: MIT
// What a drop onto a pin offers: a link from "text/uri-list", or the path of
// a local file that a file manager dropped as a file: link.

// The first line that is neither empty nor a comment ("#…"); "" when none.
export function firstUriListLine(text) {
  for (const raw of String(text ?? '').split('\n')) {
    const line = raw.trim();
    if (line !== '' && !line.startsWith('#')) return line;
  }
  return '';
}

// The local path of a file: link (no host, or "localhost"); "" otherwise.
// The browser engine gives a page no file paths, but a file manager's drop
// carries them in its link list.
export function localPathOfLink(link) {
  if (!/^file:/i.test(link)) return '';
  try {
    const url = new URL(link);
    if (url.host !== '' && url.host !== 'localhost') return '';
    return decodeURIComponent(url.pathname);
  } catch {
    return '';
  }
}
