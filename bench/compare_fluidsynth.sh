#!/usr/bin/env bash
# Renders the dense benchmark song with Zorimvel (one worker, then two) and with
# FluidSynth, same bank, reverb and chorus off, the same polyphony, and prints how fast
# each one is.
#
# Usage: bench/compare_fluidsynth.sh [BANK.sf2]
#   BANK       default: /usr/share/sounds/sf2/TimGM6mb.sf2, else default-GM.sf2
#   ZORIMVEL   the program to time (default: build/zorimvel, built there if missing)
#   REPEAT     rounds in which each renderer runs once, in turn; each renderer's fastest
#              run counts (default 3)
#
# Figures, per renderer:
#   real-time factor   audio seconds of the WAV / wall seconds of the run
#   cpu                user + system seconds of the run (all threads). Rendering a file,
#                      Zorimvel's threads wait for each other by spinning where the
#                      processors allow, and that waiting counts here too.
# and for Zorimvel, from its --json summary:
#   ns/voice-sample    wall seconds x workers / (peak voices x audio frames) in
#                      nanoseconds: what a voice-sample costs a worker, the waits and the
#                      engine's own work between blocks included. The summary gives the
#                      peak voice count, not the average, so this divides by more
#                      voice-samples than were really rendered: it is a lower bound (release
#                      tails and the gaps between chords make the average lower than the
#                      peak).
# Ratios: one Zorimvel worker against FluidSynth (> 1: Zorimvel is faster) and two workers
# against one, by real-time factor. Other processes on the machine skew all of this, so
# the load average is printed first and last.
set -euo pipefail
cd "$(dirname "$0")/.."

bank=${1:-/usr/share/sounds/sf2/TimGM6mb.sf2}
[ -e "$bank" ] || bank=/usr/share/sounds/sf2/default-GM.sf2
[ -e "$bank" ] || { echo "no bank: pass one as the first argument" >&2; exit 1; }
zorimvel=${ZORIMVEL:-build/zorimvel}
repeat=${REPEAT:-3}
polyphony=500  # the most Zorimvel allows; FluidSynth gets the same limit

if [ ! -x "$zorimvel" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target zorimvel >/dev/null
  zorimvel=build/zorimvel
fi
if ! command -v fluidsynth >/dev/null; then
  echo "installing fluidsynth..." >&2
  # Without the recommended packages: they bring a second GM bank that takes over the
  # system default-GM.sf2 link, which would change what every other render plays.
  apt-get install -y --no-install-recommends fluidsynth >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song=$work/dense.mid
python3 bench/make_dense_song.py "$song" >/dev/null

# Audio seconds of a 16-bit stereo WAV: the size of its data chunk / 4 / rate.
wav_seconds() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
rate = struct.unpack_from("<I", data, 24)[0]
pos = 12
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
    if tag == b"data":
        print(min(size, len(data) - pos - 8) / 4 / rate)
        break
    pos += 8 + size + (size & 1)
EOF
}

# Runs a command once as renderer KEY (z1, z2 or f); keeps "wall" and "cpu" of the KEY's
# fastest run so far in wall[KEY] and cpu[KEY], and that run's stdout in $work/out-KEY.txt.
declare -A wall cpu audio
timed() {
  local key=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$work/run.txt" 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  local run_wall user sys
  read -r run_wall user sys <"$work/time.txt"
  if [ -z "${wall[$key]:-}" ] || python3 -c "import sys; sys.exit(0 if $run_wall < ${wall[$key]} else 1)"; then
    wall[$key]=$run_wall
    cpu[$key]=$(python3 -c "print(round($user + $sys, 2))")
    cp "$work/run.txt" "$work/out-$key.txt"
  fi
}

echo "bank:   $bank"
echo "song:   bench/make_dense_song.py, polyphony $polyphony, reverb and chorus off, best of $repeat rounds taken in turn"
echo "load before: $(uptime)"
echo

# The renderers take turns, round after round, so that a slower or faster phase of the
# machine falls on all of them alike rather than on whichever ran during it.
for _ in $(seq "$repeat"); do
  for threads in 1 2; do
    timed "z$threads" "$zorimvel" render --bank "$bank" --reverb off --polyphony "$polyphony" \
      --threads "$threads" --json -o "$work/zorimvel$threads.wav" "$song"
  done
  timed f fluidsynth -ni -q -R 0 -C 0 -g 0.2 -r 44100 -o synth.polyphony="$polyphony" -o synth.cpu-cores=1 \
    -T wav -O s16 -F "$work/fluidsynth.wav" "$bank" "$song"
done
audio[z1]=$(wav_seconds "$work/zorimvel1.wav")
audio[z2]=$(wav_seconds "$work/zorimvel2.wav")
audio[f]=$(wav_seconds "$work/fluidsynth.wav")
peak=$(python3 -c "import json; print(json.load(open('$work/out-z1.txt'))['peak_voices'])")

python3 - "$peak" "${audio[z1]}" "${wall[z1]}" "${cpu[z1]}" "${audio[z2]}" "${wall[z2]}" "${cpu[z2]}" \
  "${audio[f]}" "${wall[f]}" "${cpu[f]}" <<'EOF'
import sys
peak = int(sys.argv[1])
a1, w1, c1, a2, w2, c2, af, wf, cf = map(float, sys.argv[2:])
print(f"{'renderer':<24}{'audio s':>9}{'wall s':>9}{'cpu s':>9}{'x real time':>13}{'ns/voice-sample':>17}")
def row(name, a, w, c, ns=""):
    print(f"{name:<24}{a:>9.2f}{w:>9.2f}{c:>9.2f}{a / w:>13.1f}{ns:>17}")
frames = a1 * 44100
row("zorimvel --threads 1", a1, w1, c1, f"{w1 * 1e9 / (peak * frames):.1f}")
row("zorimvel --threads 2", a2, w2, c2, f"{2 * w2 * 1e9 / (peak * a2 * 44100):.1f}")
row("fluidsynth", af, wf, cf)
print(f"\npeak voices (zorimvel): {peak}")
print(f"one worker vs fluidsynth (real-time factors): {(a1 / w1) / (af / wf):.2f}x")
print(f"two workers vs one (real-time factors):       {(a2 / w2) / (a1 / w1):.2f}x")
EOF
echo
echo "load after: $(uptime)"
