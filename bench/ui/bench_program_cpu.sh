#!/bin/bash
# The whole program's CPU and memory with both decks playing and the window
# drawing both track overviews and beat displays: zonda runs under Xvfb
# (1600x1000x24) on a private JACK dummy server with two generated 120-s
# tracks (a kick on every beat at 124 and 128 BPM over a tone and noise), both
# decks are started by clicking their PLAY-PAUSE buttons (default skin),
# and the process's user + system time is read from /proc over SECONDS_EACH
# seconds after a warm-up. Run twice, "Coloured Waveform" off and on (written
# into a fresh settings file before the start), then zonda-engine plays the
# same two tracks on the same server with no window, so the window's share
# shows. Each run checks that sound comes out of zonda's ports (2 s recorded
# with jack_rec) and says so.
#
#   bench/ui/bench_program_cpu.sh BUILD_DIR
#
# BUILD_DIR: a Release build folder where the zonda target is built (this
# script builds nothing):
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZONDA_BENCH=ON
#   cmake --build build/bench --target zonda
# xvfb and xdotool are installed with apt-get when missing.
# Settings: SECONDS_EACH=60  WARMUP=8 (seconds after play before measuring)
set -eu

BUILD=$(cd "${1:?usage: bench_program_cpu.sh BUILD_DIR}" && pwd)
T=${SECONDS_EACH:-60}
WARMUP=${WARMUP:-8}
TREE=$BUILD/zonda
[ -x "$TREE/zonda" ] && [ -x "$TREE/zonda-engine" ] || { echo "no $TREE/zonda or zonda-engine: build the zonda target" >&2; exit 1; }
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v sox >/dev/null || need+=(sox)
command -v jack_rec >/dev/null || need+=(jackd2)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

WORK=$(mktemp -d)
JACK_PID="" XVFB_PID="" APP_PID=""
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() { stop "$APP_PID"; stop "$XVFB_PID"; stop "$JACK_PID"; rm -rf "$WORK"; }
trap cleanup EXIT
HZ=$(getconf CLK_TCK)

# Two tracks: a 50 ms kick on every beat, a tone and quieter noise beneath,
# swelling every 8 s so the overview has loud and soft parts.
track() {  # name bpm tone_hz
  local beat
  beat=$(echo "scale=6; 60 / $2" | bc)
  sox -n -r 44100 -b 16 -c 2 "$WORK/kick.wav" synth 0.05 sine 60 fade 0 0.05 0.04 pad 0 "$(echo "$beat - 0.05" | bc)"
  sox "$WORK/kick.wav" "$WORK/kicks.wav" repeat $((120 * $2 / 60 + 1)) trim 0 120
  sox -n -r 44100 -b 16 -c 2 "$WORK/bed.wav" synth 120 sine "$3" synth 120 pinknoise mix tremolo 0.125 60 vol 0.3
  sox -m "$WORK/kicks.wav" "$WORK/bed.wav" "$WORK/$1.wav" vol 0.9
}
command -v bc >/dev/null || { echo "bc is needed" >&2; exit 1; }
track a 124 220
track b 128 330

export JACK_DEFAULT_SERVER="zonda-uicpu-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 -C 4 -P 4 >"$WORK/jackd.log" 2>&1 &
JACK_PID=$!
for _ in $(seq 1 150); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done
jack_lsp >/dev/null 2>&1 || { echo "the JACK dummy server did not start" >&2; exit 1; }

DISP=99
while [ -e "/tmp/.X$DISP-lock" ] || [ -e "/tmp/.X11-unix/X$DISP" ]; do DISP=$((DISP + 1)); done
Xvfb ":$DISP" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISP"
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# A private program folder in the portable layout (the program checks that
# its executable is there): the user's files (lists, shortcuts and the other
# small files) copied, the executables, libraries and read-only data linked.
program_dir() {  # dir
  mkdir -p "$1"
  for f in "$TREE"/*; do
    case $f in
      *.so | */zonda | */zonda-engine | */zonda-analyse | */skins | */languages | */effects) ln -s "$f" "$1/" ;;
      *) cp -r "$f" "$1/" ;;
    esac
  done
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime + stime
peak_rss() { awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$1/status"; }
rss() { awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$1/status"; }

# Records 2 s from the first two output ports of the client whose name starts
# with $1 and prints their peak level, or "no ports".
sound_check() {
  local ports
  ports=$(jack_lsp | grep -i "^$1[^:]*:.*out" | head -2 | tr '\n' ' ')
  [ -n "$ports" ] || { echo "no ports"; return; }
  # shellcheck disable=SC2086
  jack_rec -f "$WORK/check.wav" -d 2 $ports >/dev/null 2>&1 || true
  if [ -s "$WORK/check.wav" ]; then
    sox "$WORK/check.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {printf "peak %.2f", $3}'
  else
    echo "jack_rec failed"
  fi
}

# CPU % of one core over T seconds, after the warm-up.
measure() {  # pid -> "cpu% rss_mb peak_mb"
  local t0 t1
  sleep "$WARMUP"
  t0=$(ticks "$1")
  sleep "$T"
  t1=$(ticks "$1")
  echo "$(echo "scale=1; 100 * ($t1 - $t0) / $HZ / $T" | bc) $(rss "$1") $(peak_rss "$1")"
}

RESULTS=()
run_window() {  # label colour(0|1)
  local dir=$WORK/$1 win="" fig snd
  program_dir "$dir/zonda"
  mkdir -p "$dir/config/Quarnet" "$dir/data"
  printf '[General]\nDisplayColourWave=%s\n' "$2" >"$dir/config/Quarnet/Zonda.conf"
  ZONDA_PROGRAM_DIR="$dir/zonda" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" ZONDA_AUDIO=jack \
    QT_QPA_PLATFORM=xcb "$dir/zonda/zonda" --deck-a "$WORK/a.wav" --deck-b "$WORK/b.wav" >"$dir/out.log" 2>"$dir/err.log" &
  APP_PID=$!
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | head -1) && [ -n "$win" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "$1: no window appeared; stderr:" >&2
    tail -5 "$dir/err.log" >&2
    stop "$APP_PID"; APP_PID=""
    RESULTS+=("$1|failed||")
    return
  fi
  sleep 2  # the tracks load
  snd="silent before play: $(sound_check zonda)"
  # The play keys (W, I) sent by xdotool do not reach the program's shortcuts
  # under Xvfb; the PLAY-PAUSE buttons of the default skin are clicked.
  xdotool mousemove --window "$win" 113 371 click 1
  sleep 0.3
  xdotool mousemove --window "$win" 738 371 click 1
  xdotool mousemove --window "$win" 500 700
  sleep 1
  snd="$snd; playing: $(sound_check zonda)"
  fig=$(measure "$APP_PID")
  echo "$1: $snd; CPU/RSS/peak $fig"
  stop "$APP_PID"; APP_PID=""
  RESULTS+=("$1|$(echo "$fig" | cut -d' ' -f1)|$(echo "$fig" | cut -d' ' -f3)|$(echo "$fig" | cut -d' ' -f2)")
}

run_engine() {
  local dir=$WORK/engine fig snd end
  mkdir -p "$dir"
  for f in "$TREE"/*.so; do ln -s "$f" "$dir/"; done
  end=$((WARMUP + T + 10))
  printf 'at 0 load a %s\nat 0 load b %s\nat 0.5 play a\nat 0.5 play b\nat %s end\n' \
    "$WORK/a.wav" "$WORK/b.wav" "$end" >"$dir/script.txt"
  ZONDA_PROGRAM_DIR="$dir" XDG_CONFIG_HOME="$dir" XDG_DATA_HOME="$dir" \
    "$TREE/zonda-engine" --device jack "$dir/script.txt" >"$dir/out.log" 2>"$dir/err.log" &
  APP_PID=$!
  sleep 1.5
  snd="playing: $(sound_check zonda)"
  fig=$(measure "$APP_PID")
  echo "engine alone: $snd; CPU/RSS/peak $fig"
  stop "$APP_PID"; APP_PID=""
  RESULTS+=("zonda-engine alone (no window)|$(echo "$fig" | cut -d' ' -f1)|$(echo "$fig" | cut -d' ' -f3)|$(echo "$fig" | cut -d' ' -f2)")
}

echo "# ${T}s per run after ${WARMUP}s, JACK dummy 44.1 kHz / 256, Xvfb 1600x1000x24, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
run_window "window, coloured waveform off" 0
run_window "window, coloured waveform on" 1
run_engine
echo
printf '| %-32s | %-14s | %-13s | %-12s |\n' "configuration" "CPU % of 1 core" "peak RSS (MB)" "RSS at end (MB)"
printf '|%s|%s|%s|%s|\n' "----------------------------------" "-----------------" "---------------" "-----------------"
for r in "${RESULTS[@]}"; do
  IFS='|' read -r name cpu peak now <<<"$r"
  printf '| %-32s | %15s | %13s | %15s |\n' "$name" "$cpu" "$peak" "$now"
done
