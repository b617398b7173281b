#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The floor under the overlay's drag repaint: the same drag as
# bench/snip_road.sh (100 pointer moves a second for 3 s, from a tenth of the
# screen in) on a bare page in the same kind of web view (bench/pages/
# drag_floor.html: one canvas, repainted per animation frame along the edges
# that moved). Prints the median of the per-second mean frame gaps, as
# snip_road.sh prints the overlay's, so the two can be set side by side.
#   bench/drag_floor.sh [ROUNDS]        (default 5; build first)
#   TARVIO_SCREEN=3840x2160x24 bench/drag_floor.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/clean_start.sh"
rounds="${1:-5}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVIO_BUILD_DIR:-$root/build/release}"
run_in_own_session DRAG_FLOOR_INSIDE "${BASH_SOURCE[0]}" "$rounds"

runner="$build/tools/page_runner/page_runner"
probe="$build/tools/snip_probe/snip_probe"
for tool in xdotool jq; do
  command -v "$tool" >/dev/null || { echo "drag_floor: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$runner" ] && [ -x "$probe" ] || { echo "drag_floor: build first ($runner, $probe)" >&2; exit 1; }
read -r W H < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
echo "screen ${W}x${H}"
margin=$((H / 10))
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

shown() { xdotool search --onlyvisible --name '^page runner$' >/dev/null 2>&1; }
all=()
for round in $(seq 1 "$rounds"); do
  "$runner" --size "${W}x${H}" --timeout 30 --pages-dir "$root/bench/pages" /drag_floor.html >"$out" 2>&1 &
  runner_pid=$!
  for _ in $(seq 1 100); do shown && break; sleep 0.1; done
  sleep 1
  "$probe" drag "$margin" "$margin" $((W - margin * 3)) $((H - margin * 2)) --rate 100 --seconds 3
  wait "$runner_pid" || { echo "drag_floor: the page did not report (round $round)" >&2; cat "$out" >&2; exit 1; }
  gaps="$(grep -o '{"frameGapMeans":[^}]*}' "$out" | jq -c .frameGapMeans)"
  echo "round $round: per-second mean gaps $gaps"
  all+=("$gaps")
done
printf '%s\n' "${all[@]}" | jq -s 'add | sort | "bare page drag frame gap (per-second means) median \(.[(length - 1) / 2 | floor]) ms"' -r
