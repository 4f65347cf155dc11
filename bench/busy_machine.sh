#!/usr/bin/env bash
# Renders the dense benchmark song with one and with two workers, on the machine as it is
# and beside a program that keeps one processor busy, and prints the wall time of each.
# A render's threads wait for each other by spinning where the processors allow; on a
# machine with more work than processors that spinning must not cost more than it saves,
# so two workers should never be slower than one, busy or not.
#
# Usage: bench/busy_machine.sh [BANK.sf2]
#   ZORIMVEL   the program to time (default: build/zorimvel)
#   REPEAT     rounds; in each round the four cases run once, in turn (default 3)
#
# Prints, per case, the median and the best wall seconds of REPEAT runs, then the ratio
# of one worker's median to two workers' (> 1: two workers are faster) for both states.
# The hog is a shell loop with no sleep, started before and stopped after each busy run.
set -euo pipefail
cd "$(dirname "$0")/.."

bank=${1:-/usr/share/sounds/sf2/TimGM6mb.sf2}
[ -e "$bank" ] || bank=/usr/share/sounds/sf2/default-GM.sf2
[ -e "$bank" ] || { echo "no bank: pass one as the first argument" >&2; exit 1; }
zorimvel=${ZORIMVEL:-build/zorimvel}
repeat=${REPEAT:-3}
[ -x "$zorimvel" ] || { echo "$zorimvel is missing: build it first" >&2; exit 1; }

work=$(mktemp -d)
hog=
stop_hog() { if [ -n "$hog" ]; then kill "$hog" 2>/dev/null || true; wait "$hog" 2>/dev/null || true; hog=; fi; }
trap 'stop_hog; rm -rf "$work"' EXIT
song=$work/dense.mid
python3 bench/make_dense_song.py "$song" >/dev/null

# One render; appends its wall seconds to the case's file.
run() {  # workers state
  local start end
  if [ "$2" = busy ]; then
    sh -c 'while :; do :; done' &
    hog=$!
  fi
  start=$(date +%s.%N)
  "$zorimvel" render --bank "$bank" --threads "$1" --polyphony 500 --reverb off \
    -o "$work/out.wav" "$song" >/dev/null 2>&1
  end=$(date +%s.%N)
  stop_hog
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/$2-$1"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$repeat"); do
  for state in idle busy; do
    for workers in 1 2; do run "$workers" "$state"; done
  done
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -n "$1" | head -n1; }
printf '%-22s %8s %8s\n' case median best
for state in idle busy; do
  for workers in 1 2; do
    printf '%-22s %8.2f %8.2f\n' "$state, $workers worker(s)" "$(median "$work/$state-$workers")" "$(best "$work/$state-$workers")"
  done
  printf '%-22s %8.2f\n' "$state: 1 / 2 workers" \
    "$(awk -v a="$(median "$work/$state-1")" -v b="$(median "$work/$state-2")" 'BEGIN { print a / b }')"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
