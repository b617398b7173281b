// The quick-save path as the back end will expand it, for the live preview
// under the field, and the text the folder picker writes into the field.
const TOKENS = /yyyy|MM|dd|HH|mm|ss/g;
const HAS_TOKEN = /yyyy|MM|dd|HH|mm|ss/;
const UNSAFE = /[<>:"|?*]/g;
const DRIVE = /^[A-Za-z]:$/;
const EXTENSION = /\.[A-Za-z0-9]{1,8}$/;

export const PICKED_FILE_NAME = 'Screenshot-$yyyyMMdd-HHmmss$.png';

const two = (n) => String(n).padStart(2, '0');

function tokenValue(token, now) {
  switch (token) {
    case 'yyyy': return String(now.getFullYear()).padStart(4, '0');
    case 'MM': return two(now.getMonth() + 1);
    case 'dd': return two(now.getDate());
    case 'HH': return two(now.getHours());
    case 'mm': return two(now.getMinutes());
    default: return two(now.getSeconds());
  }
}

// "$…$" groups that hold a date token become the local time; any other group
// stays as written, dollars included.
function expandGroups(text, now) {
  return text.replace(/\$([^$]*)\$/g, (group, inner) =>
    (HAS_TOKEN.test(inner) ? inner.replace(TOKENS, (token) => tokenValue(token, now)) : group));
}

export function expandSavePath(text, now) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return '';
  const expanded = expandGroups(trimmed, now);
  const rooted = expanded.startsWith('/');
  const parts = expanded.split(/[\\/]+/).filter(Boolean)
    .map((part, i) => (i === 0 && DRIVE.test(part) ? part : part.replace(UNSAFE, '_')));
  const joined = rooted ? `/${parts.join('/')}` : parts.join('\\');
  return EXTENSION.test(joined) ? joined : `${joined}.png`;
}

// The text the preview shows: the draft being typed, else the saved path,
// else the back end's default.
export function previewSource({ draft, saved, fallback }) {
  if (draft !== null && draft !== undefined) return draft;
  return saved ? saved : (fallback ?? '');
}

// The chosen folder in front of the file name already in the field (its
// separator kept), or of the default file name when there is none.
export function pickedSavePath(folder, current) {
  const text = String(current ?? '');
  const at = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return at > 0 ? folder + text.slice(at) : `${folder}/${PICKED_FILE_NAME}`;
}
