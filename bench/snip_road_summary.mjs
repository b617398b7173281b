// SPDX-License-Identifier: MIT
// node snip_road_summary.mjs SCREEN FILE.jsonl
// The table of one screen size of bench/snip_road.sh: per load, each measure
// of Tarvio and of the peer as "median [p25–p75] (min–max) n", the paired
// ratio Tarvio / peer of rounds measured together, and the target; where
// Tarvio's reveal spent its time, from both sides of the page bridge; the
// memory of each program's processes after the first snip and the last.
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

// Ratios of the rounds where both programs were measured: Tarvio's `key`
// against the peer's `peerKey`.
function paired(rows, key, peerKey = key) {
  const ours = new Map(rows.filter((r) => r.who === 'tarvio').map((r) => [r.round, r[key]]));
  const ratios = [];
  for (const r of rows.filter((x) => x.who === 'peer')) {
    const mine = ours.get(r.round);
    if (typeof mine === 'number' && typeof r[peerKey] === 'number' && r[peerKey] > 0) ratios.push(mine / r[peerKey]);
  }
  return spread(ratios, 2);
}

const measures = [
  { kind: 'start', key: 'startMs', name: 'start-up → tray icon (ms)', ratioTarget: 1.5 },
  { kind: 'start', key: 'firstRevealMs', name: 'first snip after start (ms)' },
  // The reveal's targets are per screen size. Tarvio shows the frozen screen
  // twice over: the window's dimmed backdrop the moment it maps, then the
  // page's first frame (its panels) on the screen; the peer's first changed
  // frame is its whole overlay, and both of Tarvio's are set against it.
  { kind: 'snip', key: 'revealMs', name: 'reveal, F1 → dimmed frozen screen (Tarvio: the window\'s backdrop; peer: its first changed frame) (ms)', ratioTarget: { '1920x1080': 0.5, '3840x2160': 0.6 } },
  { kind: 'snip', key: 'pageMs', peerKey: 'revealMs', name: 'F1 → the overlay usable (Tarvio: the page\'s first frame on the screen; peer: its first changed frame) (ms)', ratioTarget: { '1920x1080': 0.7, '3840x2160': 1.0 } },
  { kind: 'snip', key: 'dragFps', name: 'drag, screen updates a second', digits: 1, target: { quiet: 60, busy: 30 } },
  { kind: 'snip', key: 'copyMs', name: 'copy, key → clipboard (ms)' },
];
// Tarvio's reveal step by step, ms after the hotkey's dispatch (the program's
// log): the back end's side of the bridge, then the page's.
const steps = [
  ['captureMs', 'capture landed'],
  ['handOverMs', 'frozen screen handed over (back end)'],
  ['pageReplyMs', 'page holds the answer'],
  ['pagePictureMs', 'page holds the picture'],
  ['readyMs', 'page painted, ready report'],
  ['revealedMs', 'revealed (window mapped)'],
  ['pageMs', 'page\'s first frame on the screen (probe, from the key press)'],
];
// After the reveal, off its road: the PNG of the frozen screen (history,
// asset scheme, a page without the shared pixels) is coded at a lower
// priority.
const afterSteps = [['pngCodedMs', 'frozen screen\'s PNG coded']];
const mib = (kib) => (kib / 1024).toFixed(0);

for (const load of [...new Set(lines.filter((l) => l.load).map((l) => l.load))]) {
  const begin = lines.find((l) => l.kind === 'load' && l.load === load);
  const end = lines.find((l) => l.kind === 'load-end' && l.load === load);
  console.log(`== ${screen}, ${load}: load average ${begin?.loadavg ?? '?'} → ${end?.loadavg ?? '?'}`);
  for (const m of measures) {
    const rows = lines.filter((l) => l.kind === m.kind && l.load === load)
      .map((l) => (m.key === 'pssMiB' ? { ...l, pssMiB: l.pssKiB / 1024 } : l));
    const peerKey = m.peerKey ?? m.key;
    const ours = spread(rows.filter((r) => r.who === 'tarvio').map((r) => r[m.key]), m.digits ?? 0);
    const peer = spread(rows.filter((r) => r.who === 'peer').map((r) => r[peerKey]), m.digits ?? 0);
    let verdict = '';
    const ratioTarget = typeof m.ratioTarget === 'object' ? m.ratioTarget[screen] : m.ratioTarget;
    if (ratioTarget) {
      const ratio = paired(rows, m.key, peerKey);
      const met = ratio.median === null ? 'not measured' : (ratio.median <= ratioTarget ? 'met' : 'MISSED');
      verdict = `  ratio ${ratio.text}, target ≤ ${ratioTarget}: ${met}`;
    } else if (m.target?.[load] && ours.median !== null) {
      verdict = `  target ≥ ${m.target[load]}: ${ours.median >= m.target[load] ? 'met' : 'MISSED'}`;
    } else if (m.below && ours.median !== null) {
      verdict = `  target ≤ ${m.below}: ${ours.median <= m.below ? 'met' : 'MISSED'}`;
    }
    console.log(`${m.name}\n  tarvio ${ours.text}\n  peer   ${peer.text}${verdict ? `\n${verdict}` : ''}`);
  }
  const tarvioSnips = lines.filter((l) => l.kind === 'snip' && l.load === load && l.who === 'tarvio');
  console.log('Tarvio\'s reveal, ms after the hotkey\'s dispatch (step: median [p25–p75] (min–max) n; time since the step before)');
  let before = null;
  for (const [key, name] of steps) {
    const s = spread(tarvioSnips.map((r) => r[key]));
    const gap = before === null || s.median === null ? '' : `  +${(s.median - before).toFixed(0)}`;
    console.log(`  ${name}: ${s.text}${gap}`);
    if (s.median !== null) before = s.median;
  }
  for (const [key, name] of afterSteps) console.log(`  (${name}: ${spread(tarvioSnips.map((r) => r[key])).text})`);
  const memory = lines.filter((l) => l.kind === 'memory' && l.load === load);
  for (const who of ['tarvio', 'peer']) {
    const rows = memory.filter((l) => l.who === who).sort((a, b) => a.snips - b.snips);
    for (const row of rows) {
      const parts = (row.processes ?? []).map((p) => `${p.name} ${mib(p.pss)}`).join(', ');
      const met = who === 'tarvio' && row.snips >= 10 ? `  target ≤ 300: ${row.pssKiB / 1024 <= 300 ? 'met' : 'MISSED'}` : '';
      console.log(`idle PSS 15 s after ${row.snips} snip(s), ${who}: ${mib(row.pssKiB)} MiB (${parts})${met}`);
    }
    const own = (row) => (row?.processes ?? []).filter((p) => p.name === 'tarvio_app').reduce((s, p) => s + p.pss, 0);
    if (who === 'tarvio' && rows.length > 1) {
      const growth = (own(rows[rows.length - 1]) - own(rows[0])) / 1024;
      console.log(`tarvio_app's own growth, snip ${rows[0].snips} → ${rows[rows.length - 1].snips}: ${growth.toFixed(1)} MiB, target ≤ 10: ${growth <= 10 ? 'met' : 'MISSED'}`);
    }
  }
  for (const who of ['tarvio', 'peer']) {
    const snips = lines.filter((l) => l.kind === 'snip' && l.load === load && l.who === who);
    const black = snips.filter((l) => (l.blackFrames ?? 0) > 0).length;
    console.log(`${who}: snips that showed a black frame after F1: ${black} of ${snips.length}`);
  }
  const clips = lines.filter((l) => l.kind === 'snip' && l.load === load && l.who === 'tarvio').map((l) => l.clip || 'none');
  const counts = Object.entries(clips.reduce((c, k) => ({ ...c, [k]: (c[k] ?? 0) + 1 }), {}));
  console.log(`Tarvio's clipboard pictures: ${counts.map(([k, n]) => `${n}× ${k}`).join(', ')}`);
}
