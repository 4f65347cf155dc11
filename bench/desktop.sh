#!/usr/bin/env bash
# The desktop program's own costs, on a private X server (Xvfb, openbox, trayer) and a
# private JACK server (dummy driver, 44100 Hz, PERIOD frames, default 128):
#   start-up: from starting `zorimvel` to its main window shown and to its engine playing
#     (its JACK output ports registered), with TimGM6mb and with FluidR3_GM, RUNS runs
#     each (default 5; the first one may read the bank from disk, the others from the
#     page cache), with autostart on and the window shown at start;
#   CPU: the user interface thread's (the process's main thread) and the whole process's
#     CPU time over SECONDS (default 30), read from /proc/<pid>/task/*/stat:
#       - 256 voices held (16 channels x 16 organ notes through JACK MIDI, from
#         bench_jack_realtime) with the window shown: the goal is under 2 % of one core
#         for the user interface thread;
#       - nothing playing, engine sleeping, window hidden (Escape): the goal is under
#         0.5 % of one core for the whole program;
#       - nothing playing, engine running, window hidden (autostart without the window).
# Usage: bench/desktop.sh [BUILD_FOLDER (build)]
# MAIN_TITLE (regex, default '^Zorimvel \(V\.') finds the main window, ENGINE_PORT (regex,
# default '^Zorimvel[^:]*:out_1$') the engine's output port, BENCH_MIDI_PORT the program's
# JACK MIDI input (default: the first MIDI input port of a client named Zorimvel...).
# PROGRAM=path runs another program in place of the installed build (to try the script).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
seconds=${SECONDS_MEASURED:-30}
period=${PERIOD:-128}
main_title=${MAIN_TITLE:-'^Zorimvel \(V\.'}
engine_port=${ENGINE_PORT:-'^Zorimvel[^:]*:out_1$'}
banks=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)

scripts/setup
dpkg-query -W -f='${Status}' fluid-soundfont-gm 2>/dev/null | grep -q 'install ok installed' ||
  apt-get install -y -qq --no-install-recommends fluid-soundfont-gm >/dev/null
cmake --build "$build" --target zorimvel audelin bench_jack_realtime >/dev/null

work=$(mktemp -d /tmp/zorimvel-desktop-bench.XXXXXX)
cmake --install "$build" --prefix "$work/prefix" >/dev/null
program=${PROGRAM:-$work/prefix/bin/zorimvel}
ini=$work/prefix/lib/zorimvel/Zorimvel.ini  # beside the program: it wins over any other
export ZORIMVEL_BENCH_INI=$ini                # for a PROGRAM that stands in for the real one

. scripts/lib/x_display.sh
jack_pid=
program_pid=
load_pid=
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null || true
  [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
  stop_x_display
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
start_x_display "$work" || exit 1
export JACK_DEFAULT_SERVER="zorimvel-desktop-bench-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$period" >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "jackd did not start:"; cat "$work/jackd.log"; exit 1; }

# A configuration that goes straight to playing: JACK output, the bank, no first-run or
# what's-new dialogs (a later "Current version"), no update check due (checked today),
# reverb off, at most 256 voices.
write_config() {  # BANK AUTOSTART SHOW
  local today=$(($(date +%s) / 86400 + 25569))
  cat >"$ini" <<INI
[Options]
Running=1
Use ASIO=1
ASIOOutputPort=0
Max polpyphony=256
Start up=$2
Show at Start up=$3
Language=1
[Files]
Default SoundFont=$1
Current version=9.999
Last version check 2=$today
[Reveeerb]
State=0
INI
}

now() { date +%s.%N; }

start_program() {
  mkdir -p "$work/run" "$work/home"
  chmod 700 "$work/run"
  XDG_RUNTIME_DIR=$work/run HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=xcb \
    "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
}

stop_program() {
  if [ -n "$program_pid" ]; then kill -9 "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; fi
  program_pid=
}

program_gone() {
  echo "the desktop program ended or never showed its window; its output:" >&2
  tail -5 "$work/program.log" >&2
  exit 1
}

main_window() { xdotool search --onlyvisible --pid "$program_pid" --name "$main_title" 2>/dev/null | head -1; }

# Waits (up to 60 s) for the main window and for the engine's port; prints both times in
# seconds since START.
wait_started() {  # START [window|nowindow]
  local start=$1 t_window= t_engine=
  for _ in $(seq 3000); do
    kill -0 "$program_pid" 2>/dev/null || program_gone
    if [ -z "$t_window" ] && [ "${2:-window}" = window ] && [ -n "$(main_window)" ]; then t_window=$(now); fi
    if [ -z "$t_engine" ] && jack_lsp 2>/dev/null | grep -Eq "$engine_port"; then t_engine=$(now); fi
    if [ -n "$t_engine" ] && { [ -n "$t_window" ] || [ "${2:-window}" != window ]; }; then break; fi
    sleep 0.02
  done
  [ -n "$t_engine" ] || program_gone
  printf '%.3f %.3f\n' "$(echo "${t_window:-$start} - $start" | bc)" "$(echo "$t_engine - $start" | bc)"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

echo "Start-up (window shown, engine playing), $runs runs each:"
for bank in "${banks[@]}"; do
  write_config "$bank" 1 1
  windows=() engines=()
  for ((run = 1; run <= runs; run++)); do
    start=$(now)
    start_program
    read -r t_window t_engine < <(wait_started "$start")
    stop_program
    windows+=("$t_window") engines+=("$t_engine")
  done
  printf '  %-16s window shown: median %.3f s (runs: %s); engine playing: median %.3f s (runs: %s)\n' \
    "$(basename "$bank")" "$(printf '%s\n' "${windows[@]}" | median)" "${windows[*]}" \
    "$(printf '%s\n' "${engines[@]}" | median)" "${engines[*]}"
done

ticks_per_second=$(getconf CLK_TCK)
# utime + stime of a task (fields 14 and 15; the name in parentheses may hold spaces).
task_ticks() { sed 's/^.*) //' "/proc/$program_pid/task/$1/stat" 2>/dev/null | awk '{print $12 + $13}'; }
process_ticks() { sed 's/^.*) //' "/proc/$program_pid/stat" | awk '{print $12 + $13}'; }

# Measures SECONDS and prints the user interface thread's and the process's share of one
# core, and the busiest threads.
measure_cpu() {  # LABEL
  local tid before_ui before_all after_ui after_all
  declare -A before=()
  for tid in $(ls "/proc/$program_pid/task"); do before[$tid]=$(task_ticks "$tid"); done
  before_ui=$(task_ticks "$program_pid")
  before_all=$(process_ticks)
  sleep "$seconds"
  kill -0 "$program_pid" 2>/dev/null || program_gone
  after_ui=$(task_ticks "$program_pid")
  after_all=$(process_ticks)
  printf '  %-46s user interface thread %.2f %% of a core; whole program %.2f %%\n' "$1" \
    "$(echo "100 * ($after_ui - $before_ui) / $ticks_per_second / $seconds" | bc -l)" \
    "$(echo "100 * ($after_all - $before_all) / $ticks_per_second / $seconds" | bc -l)"
  for tid in $(ls "/proc/$program_pid/task"); do
    echo "$(($(task_ticks "$tid") - ${before[$tid]:-0})) $tid $(cat "/proc/$program_pid/task/$tid/comm" 2>/dev/null)"
  done | sort -rn | head -4 | while read -r ticks tid name; do
    printf '      thread %-8s %-16s %.2f %%\n' "$tid" "$name" "$(echo "100 * $ticks / $ticks_per_second / $seconds" | bc -l)"
  done
}

echo "CPU over $seconds s (TimGM6mb):"
write_config "${banks[0]}" 1 1
start_program
wait_started "$(now)" >/dev/null
# jack_lsp -p -t prints each port's name, then its properties and its type on indented lines.
midi=${BENCH_MIDI_PORT:-$(jack_lsp -p -t 2>/dev/null | awk '
  /^[^\t]/ { name = $0; input = 0; next }
  /properties:/ { input = ($0 ~ /input/); next }
  /midi/ && input && name ~ /^Zorimvel/ { print name; exit }')}
[ -n "$midi" ] || { echo "no JACK MIDI input of the program found (set BENCH_MIDI_PORT)" >&2; exit 1; }
BENCH_MIDI_PORT=$midi BENCH_AUDIO_PORT=$(jack_lsp | grep -Em1 "$engine_port") \
  "$build/bench_jack_realtime" held "$((seconds + 6))" >"$work/held.txt" 2>&1 &
load_pid=$!
sleep 3
measure_cpu "256 voices, window shown:"
wait "$load_pid" || true
load_pid=
sed 's/^/      /' "$work/held.txt"
stop_program

write_config "${banks[0]}" 0 0
start_program
start=$(now)
for _ in $(seq 3000); do [ -n "$(main_window)" ] && break; kill -0 "$program_pid" 2>/dev/null || program_gone; sleep 0.02; done
window=$(main_window)
[ -n "$window" ] || program_gone
xdotool windowactivate --sync "$window" key Escape
sleep 2
[ -z "$(main_window)" ] || echo "  (the window did not hide on Escape)" >&2
measure_cpu "nothing playing, sleeping, window hidden:"
stop_program

write_config "${banks[0]}" 1 0
start_program
wait_started "$(now)" nowindow >/dev/null
sleep 2
measure_cpu "nothing playing, engine running, window hidden:"
stop_program
