#!/usr/bin/env bash
# Real-time figures of the headless synthesizer on JACK (44100 Hz, PERIOD frames, default
# 128): note-on to output latency over 100 notes, idle and beside a CPU hog; xruns while
# the first notes of every preset load their sample data (cold bank); xruns while 256
# voices are held and the process callback's own CPU time per period at 256 voices (its
# thread's CPU clock: median, 99.9th percentile and maximum as a share of the period);
# xruns over the same time with nothing playing. The synthesizer's stop lines add how many
# presets' sample data its loader read (and how long that took) and how many notes waited
# for their data. As root the page cache is dropped before the cold phase (WARM=1 keeps
# it), so that phase reads the bank from the disk. With FLUIDSYNTH=1 the same latency probe
# also measures FluidSynth (fluidsynth -a jack -m jack) on the same server; FLUIDSYNTH=only
# measures FluidSynth alone.
# Starts a private JACK server with the dummy driver, runs bench_jack_realtime against the
# synthesizers, prints the figures and stops everything.
#
# Each xrun figure comes with the server's own account of the same time: "late wake-ups"
# are periods the dummy driver's timer started late (the machine, not a client); "Zorimvel
# late" are periods in which Zorimvel's process callback had not finished: "not started
# yet" when its thread had not even been woken (scheduling), "still running" when it was
# still rendering (its own cost).
# Usage: bench/jack_realtime.sh [BUILD_FOLDER (build)] [SECONDS_HELD (60)] [BANK]
# Set JACK_REALTIME=1 to run the server and the engine's workers with real-time scheduling
# (needs the permission).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-60}
bank=${3:-/usr/share/sounds/sf2/default-GM.sf2}
period=${PERIOD:-128}

work=$(mktemp -d /tmp/zorimvel-bench.XXXXXX)
jack_pid=
synth_pid=
hog_pids=()
stop_hog() {
  for p in "${hog_pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  hog_pids=()
}
cleanup() {
  stop_hog
  if [ -n "$synth_pid" ]; then kill "$synth_pid" 2>/dev/null || true; wait "$synth_pid" 2>/dev/null || true; fi
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="zorimvel-bench-$$" JACK_NO_AUDIO_RESERVATION=1
realtime=--no-realtime
[ "${JACK_REALTIME:-0}" = 1 ] && realtime=--realtime
jackd "$realtime" -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$period" >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "jackd did not start:"; cat "$work/jackd.log"; exit 1; }

# Reverb off, so the output falls silent soon after each latency note; at most 256 voices,
# which the 256 held notes fill.
# With JACK_REALTIME=1 the engine's workers get real-time scheduling too, as JACK's
# process thread waits for them every period.
priority=1
[ "${JACK_REALTIME:-0}" = 1 ] && priority=0
printf '[Options]\nMax polpyphony=256\nThread priority level=%s\n[Reveeerb]\nState=0\n' "$priority" >"$work/Zorimvel.ini"
start_synth() {
  "$build/zorimvel" --headless --ini "$work/Zorimvel.ini" --output jack --bank "$bank" >"$work/zorimvel.txt" 2>&1 &
  synth_pid=$!
  for _ in $(seq 200); do grep -q "zorimvel: playing" "$work/zorimvel.txt" && break; sleep 0.05; done
  grep "zorimvel: playing" "$work/zorimvel.txt" || { cat "$work/zorimvel.txt"; exit 1; }
}
stop_synth() {
  kill -TERM "$synth_pid"
  wait "$synth_pid" || true
  synth_pid=
  grep -e "zorimvel: sample data" -e "zorimvel: stopped" "$work/zorimvel.txt"
}
# One busy shell per processor at the ordinary priority.
start_hog() {
  for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & hog_pids+=($!); done
}

# Runs one phase and adds the server's log lines written meanwhile.
phase() {
  local before after
  before=$(wc -l <"$work/jackd.log")
  "$build/bench_jack_realtime" "$@"
  sleep 0.5
  after=$(wc -l <"$work/jackd.log")
  tail -n +"$((before + 1))" "$work/jackd.log" | head -n "$((after - before))" >"$work/phase.log"
  local zl='client = Zorimvel was not finished'
  printf '  server log: %d late wake-ups of the driver; Zorimvel late in %d periods (%d not started yet, %d still running); other clients late in %d periods\n' \
    "$(grep -c 'JackTimedDriver::Process XRun' "$work/phase.log" || true)" \
    "$(grep -c "$zl" "$work/phase.log" || true)" \
    "$(grep "$zl" "$work/phase.log" | grep -c 'state = Triggered' || true)" \
    "$(grep "$zl" "$work/phase.log" | grep -c 'state = Running' || true)" \
    "$(grep 'was not finished' "$work/phase.log" | grep -vc "$zl" || true)"
}

# The cold phase reads the bank's sample data from the disk rather than from the page
# cache, where this user may drop the cache (root).
cold_phase() {
  if [ -w /proc/sys/vm/drop_caches ] && [ "${WARM:-0}" != 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
    echo "Zorimvel, cold bank (page cache dropped):"
  else
    echo "Zorimvel, cold bank (bank in the page cache):"
  fi
  phase cold
}

# SWITCH_ONLY=1: a synthesizer run with the latency probe alone, each note sent with a
# program change alternating between two presets whose data is loaded, then the plain
# probe for comparison; the end lines count the notes that waited for the loader.
if [ "${SWITCH_ONLY:-0}" = 1 ]; then
  start_synth
  echo "Zorimvel, program change with each note:"
  phase switch
  echo "Zorimvel, the notes alone:"
  phase latency
  stop_synth
  exit 0
fi

# COLD_ONLY=1: a synthesizer run with the cold phase alone, so that its end lines count
# that phase's loads and waits only, then the same notes again with their data loaded:
# the periods Zorimvel is late in then are those the notes themselves cost, without loads.
if [ "${COLD_ONLY:-0}" = 1 ]; then
  start_synth
  cold_phase
  echo "Zorimvel, the same notes again (their data loaded):"
  phase cold
  stop_synth
  exit 0
fi

if [ "${FLUIDSYNTH:-0}" != only ]; then
start_synth
echo "Zorimvel, idle:"
phase latency
echo "Zorimvel, beside a CPU hog ($(nproc) busy shells):"
start_hog
phase latency
stop_hog
cold_phase
phase silent "$seconds"
stop_synth
# A run of its own for the held voices, so that its end line's CPU-time figures are those
# of 256 voices (plus the second of start-up).
start_synth
phase held "$seconds"
echo "Zorimvel with 256 voices held:"
stop_synth
fi

if [ "${FLUIDSYNTH:-0}" != 0 ]; then
  command -v fluidsynth >/dev/null || apt-get install -y -qq fluidsynth >/dev/null
  fluidsynth -a jack -m jack -i -s -g 0.5 -R 0 -C 0 -o audio.jack.id=fluidsynth -o midi.jack.id=fluidsynth_midi \
    -o audio.jack.autoconnect=0 "$bank" >"$work/fluidsynth.txt" 2>&1 &
  synth_pid=$!
  for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^fluidsynth.*:left' && break; sleep 0.1; done
  midi=$(jack_lsp 2>/dev/null | grep -m1 '^fluidsynth.*midi' || true)
  # With both on JACK, FluidSynth runs one client whose name is the MIDI id.
  export BENCH_MIDI_PORT="$midi" BENCH_AUDIO_PORT="${midi%%:*}:left"
  echo "FluidSynth ($midi), idle:"
  phase latency
  echo "FluidSynth, beside a CPU hog:"
  start_hog
  phase latency
  stop_hog
  kill "$synth_pid"; wait "$synth_pid" 2>/dev/null || true; synth_pid=
fi
