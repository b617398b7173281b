// SPDX-License-Identifier: MIT
// node snip_road_summary.mjs SCREEN FILE.jsonl
// The table of one screen size of bench/snip_road.sh: per load, each measure
// of Tarvio and of the peer as "median [p25–p75] (min–max) n", the paired
// ratio Tarvio / peer of rounds measured together, and the target.
import { readFileSync } from 'node:fs';

const [screen, file] = process.argv.slice(2);
const lines = readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));

const quantile = (sorted, q) => {
  if (sorted.length === 0) return null;
  const at = (sorted.length - 1) * q;
  const lo = Math.floor(at);
  const hi = Math.ceil(at);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
};
const fmt = (v, digits) => (v === null || v === undefined ? '–' : v.toFixed(digits));
function spread(values, digits = 0) {
  const v = values.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  if (v.length === 0) return { text: 'no data', median: null };
  const text = `${fmt(quantile(v, 0.5), digits)} [${fmt(quantile(v, 0.25), digits)}–${fmt(quantile(v, 0.75), digits)}]`
    + ` (${fmt(v[0], digits)}–${fmt(v[v.length - 1], digits)}) n=${v.length}`;
  return { text, median: quantile(v, 0.5) };
}

// Ratios of the rounds where both programs were measured.
function paired(rows, key) {
  const ours = new Map(rows.filter((r) => r.who === 'tarvio').map((r) => [r.round, r[key]]));
  const ratios = [];
  for (const r of rows.filter((x) => x.who === 'peer')) {
    const mine = ours.get(r.round);
    if (typeof mine === 'number' && typeof r[key] === 'number' && r[key] > 0) ratios.push(mine / r[key]);
  }
  return spread(ratios, 2);
}

const measures = [
  { kind: 'start', key: 'startMs', name: 'start-up → tray icon (ms)', ratioTarget: 1.5 },
  { kind: 'start', key: 'firstRevealMs', name: 'first snip after start (ms)' },
  { kind: 'snip', key: 'revealMs', name: 'reveal, F1 → frozen screen (ms)', ratioTarget: 0.5 },
  { kind: 'snip', key: 'pageMs', name: 'Tarvio: F1 → the page\'s first frame (ms)' },
  { kind: 'snip', key: 'dragFps', name: 'drag, screen updates a second', digits: 1, target: { quiet: 60, busy: 30 } },
  { kind: 'snip', key: 'copyMs', name: 'copy, key → clipboard (ms)' },
  { kind: 'memory', key: 'pssMiB', name: 'idle PSS after the snips (MiB)', below: 300 },
];

for (const load of [...new Set(lines.filter((l) => l.load).map((l) => l.load))]) {
  const begin = lines.find((l) => l.kind === 'load' && l.load === load);
  const end = lines.find((l) => l.kind === 'load-end' && l.load === load);
  console.log(`== ${screen}, ${load}: load average ${begin?.loadavg ?? '?'} → ${end?.loadavg ?? '?'}`);
  for (const m of measures) {
    const rows = lines.filter((l) => l.kind === m.kind && l.load === load)
      .map((l) => (m.key === 'pssMiB' ? { ...l, pssMiB: l.pssKiB / 1024 } : l));
    const ours = spread(rows.filter((r) => r.who === 'tarvio').map((r) => r[m.key]), m.digits ?? 0);
    const peer = spread(rows.filter((r) => r.who === 'peer').map((r) => r[m.key]), m.digits ?? 0);
    let verdict = '';
    if (m.ratioTarget) {
      const ratio = paired(rows, m.key);
      const met = ratio.median === null ? 'not measured' : (ratio.median <= m.ratioTarget ? 'met' : 'MISSED');
      verdict = `  ratio ${ratio.text}, target ≤ ${m.ratioTarget}: ${met}`;
    } else if (m.target?.[load] && ours.median !== null) {
      verdict = `  target ≥ ${m.target[load]}: ${ours.median >= m.target[load] ? 'met' : 'MISSED'}`;
    } else if (m.below && ours.median !== null) {
      verdict = `  target ≤ ${m.below}: ${ours.median <= m.below ? 'met' : 'MISSED'}`;
    }
    console.log(`${m.name}\n  tarvio ${ours.text}\n  peer   ${peer.text}${verdict ? `\n${verdict}` : ''}`);
  }
  const clips = lines.filter((l) => l.kind === 'snip' && l.load === load && l.who === 'tarvio').map((l) => l.clip || 'none');
  const counts = Object.entries(clips.reduce((c, k) => ({ ...c, [k]: (c[k] ?? 0) + 1 }), {}));
  console.log(`Tarvio's clipboard pictures: ${counts.map(([k, n]) => `${n}× ${k}`).join(', ')}`);
}
