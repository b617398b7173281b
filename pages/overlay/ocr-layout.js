// Recognised text as files: plain text, and CSV whose columns come from the
// word boxes the engine reports (pixels of the image sent). Pure functions.

export const WORD_GAP_FACTOR = 0.6;
const MIN_HEIGHT = 1;
const MIN_TOLERANCE = 1;
const MEGABYTE = 1024 * 1024;

const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const wordsOf = (line) => (Array.isArray(line?.words) ? line.words : []);
const textOf = (value) => String(value ?? '');

export function medianOf(values) {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// A line's text cut where a table would have a gap: runs of two or more
// spaces, single tabs and runs of ideographic spaces.
export function splitCells(text) {
  return textOf(text).trim().split(/ {2,}|\t|\u3000+/).map((part) => part.trim());
}

const textSplit = (lines) => lines.map((line) => splitCells(line?.text));

// Words whose left edges follow the previous word's right edge within the
// tolerance share a cell; a cell sits at its first word's x.
export function groupLineWords(line, tolerance) {
  const words = [...wordsOf(line)].sort((a, b) => a.x - b.x);
  const cells = [];
  let open = null;
  let rightEdge = -Infinity;
  for (const word of words) {
    if (open && word.x - rightEdge <= tolerance) {
      open.words.push(textOf(word.text));
    } else {
      open = { x: word.x, words: [textOf(word.text)] };
      cells.push(open);
    }
    rightEdge = word.x + word.w;
  }
  return cells.map((cell) => ({ x: cell.x, text: cell.words.join(' ') }));
}

// Column positions: the means of the cells' x positions clustered from the
// left, each within the tolerance of its cluster's running mean.
function columnPositions(cellsByLine, tolerance) {
  const xs = cellsByLine.flat().map((cell) => cell.x).sort((a, b) => a - b);
  const clusters = [];
  for (const x of xs) {
    const last = clusters[clusters.length - 1];
    if (last && x - last.sum / last.count <= tolerance) {
      last.sum += x;
      last.count += 1;
    } else {
      clusters.push({ sum: x, count: 1 });
    }
  }
  return clusters.map((c) => c.sum / c.count);
}

function nearestColumn(columns, x) {
  let best = 0;
  for (let i = 1; i < columns.length; i += 1) {
    if (Math.abs(columns[i] - x) < Math.abs(columns[best] - x)) best = i;
  }
  return best;
}

// A word without a finite x or width cannot be placed (the back end writes
// NaN and infinite numbers as null). Rather than drop its text, such an
// answer is laid out from the line texts; a missing height only leaves the
// word out of the median.
const placeable = (word) => isFiniteNumber(word?.x) && isFiniteNumber(word?.w);

export function layoutOcrColumns(lines, options = {}) {
  const list = Array.isArray(lines) ? lines : [];
  const words = list.flatMap(wordsOf);
  if (words.length === 0 || !words.every(placeable)) return textSplit(list);
  const heights = words.map((w) => w.h).filter(isFiniteNumber);
  const h = Math.max(medianOf(heights), MIN_HEIGHT);
  const tolerance = isFiniteNumber(options.tolerance) ? options.tolerance : Math.max(WORD_GAP_FACTOR * h, MIN_TOLERANCE);
  const cellsByLine = list.map((line) => groupLineWords(line, tolerance));
  if (cellsByLine.every((cells) => cells.length === 0)) return textSplit(list);
  const columns = columnPositions(cellsByLine, tolerance);
  if (columns.length === 1) return textSplit(list);
  return cellsByLine.map((cells) => {
    const row = columns.map(() => '');
    for (const cell of cells) {
      const i = nearestColumn(columns, cell.x);
      row[i] = row[i] === '' ? cell.text : `${row[i]} ${cell.text}`;
    }
    return row;
  });
}

export function layoutOcrTable(lines, options = {}) {
  const rows = layoutOcrColumns(lines, options);
  const columnCount = rows.reduce((n, row) => Math.max(n, row.length), 0);
  return { rows: rows.map((row) => [...row, ...Array(columnCount - row.length).fill('')]), columnCount };
}

export function csvCell(cell) {
  const text = textOf(cell);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function toCsv(rows) {
  if (rows.length === 0) return '';
  return `${rows.map((row) => row.map(csvCell).join(',')).join('\n')}\n`;
}

export function toPlainText(lines) {
  return lines.map((line) => textOf(line?.text)).join('\n');
}

export function linesFromText(text) {
  return textOf(text).split('\n').map((part) => ({ text: part }));
}

export function formatMegabytes(bytes) {
  const n = isFiniteNumber(bytes) ? bytes : 0;
  return `${(Math.max(0, n) / MEGABYTE).toFixed(1)} MB`;
}

// The progress event that completes the last model file.
export function isLastFileComplete({ downloaded, total, index, count }) {
  return total > 0 && downloaded >= total && index + 1 >= count;
}
