#!/usr/bin/env bash
# Real-time figures of the headless synthesizer on JACK at 128 frames / 44100 Hz: note-on
# to output latency, xruns while the first notes of every preset load their sample data
# (cold bank), xruns while 256 notes are held, and xruns over the same time with nothing
# playing. Starts a private JACK server with the dummy driver and Zorimvel on it, runs
# bench_jack_realtime against them, prints the figures and stops everything.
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

work=$(mktemp -d /tmp/zorimvel-bench.XXXXXX)
jack_pid=
synth_pid=
cleanup() {
  if [ -n "$synth_pid" ]; then kill "$synth_pid" 2>/dev/null || true; wait "$synth_pid" 2>/dev/null || true; fi
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="zorimvel-bench-$$" JACK_NO_AUDIO_RESERVATION=1
realtime=--no-realtime
[ "${JACK_REALTIME:-0}" = 1 ] && realtime=--realtime
jackd "$realtime" -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 128 >"$work/jackd.log" 2>&1 &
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
"$build/zorimvel" --headless --ini "$work/Zorimvel.ini" --output jack --bank "$bank" >"$work/zorimvel.txt" 2>&1 &
synth_pid=$!
for _ in $(seq 200); do grep -q "zorimvel: playing" "$work/zorimvel.txt" && break; sleep 0.05; done
grep "zorimvel: playing" "$work/zorimvel.txt" || { cat "$work/zorimvel.txt"; exit 1; }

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
phase latency
phase cold
phase held "$seconds"
phase silent "$seconds"
kill -TERM "$synth_pid"
wait "$synth_pid" || true
synth_pid=
grep "zorimvel: stopped" "$work/zorimvel.txt"
