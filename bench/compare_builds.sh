#!/usr/bin/env bash
# Compares the renderer's speed in two builds of the program, for a change that must keep
# it: bench_render_voices (RenderVoices/64 and /1024, five repetitions) run alternately
# OLD, NEW, OLD, NEW ... ROUNDS times, with the median of each side's processor times
# (the benchmark thread's own, less disturbed than wall time on a shared machine); then the
# instructions of one single-threaded render of the dense song (bench/make_dense_song.py)
# under cachegrind, which stay the same on a busy machine where times do not.
#
#   bench/compare_builds.sh OLD_DIR NEW_DIR [ROUNDS]   (default 3 rounds)
#
# A DIR holds bench_render_voices and zorimvel: a build folder, or a folder the two were
# copied to.
# BANK (default TimGM6mb) is the bank of both. COUNT=0 leaves out the instruction counts.
set -euo pipefail
old=$1 new=$2 rounds=${3:-3}
bank=${BANK:-/usr/share/sounds/sf2/TimGM6mb.sf2}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT


for round in $(seq "$rounds"); do
  for side in old new; do
    dir=$old; [ $side = new ] && dir=$new
    "$dir/bench_render_voices" --bank "$bank" --benchmark_repetitions=5 \
      --benchmark_format=csv 2>/dev/null |
      awk -F, -v side=$side '$1 ~ /^"RenderVoices\/(64|1024)"$/ { gsub(/"/, "", $1); print side, $1, $4 }' \
      >>"$work/times"
  done
done
echo "bench_render_voices, median processor time per iteration (us) of $rounds x 5 runs each:"
for name in RenderVoices/64 RenderVoices/1024; do
  for side in old new; do
    awk -v s=$side -v n=$name '$1 == s && $2 == n { print $3 }' "$work/times" | sort -g |
      awk -v s=$side -v n=$name '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %-18s %10.1f\n", s, n, m }'
  done
done

[ "${COUNT:-1}" = 0 ] && exit 0
python3 "$here/make_dense_song.py" "$work/dense.mid" >/dev/null
for side in old new; do
  dir=$old; [ $side = new ] && dir=$new
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$dir/zorimvel" render --bank "$bank" --threads 1 --reverb off --polyphony 500 \
    -o "$work/$side.wav" "$work/dense.mid" 2>&1 >/dev/null |
    sed -n -E "s/^==[0-9]+== I +refs: +([0-9,]+)/$side instructions \1/p"
done
cmp "$work/old.wav" "$work/new.wav" && echo "the two renders are the same"
