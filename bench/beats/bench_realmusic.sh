#!/bin/bash
# Tempo and beat accuracy of the whole-track beat grid on real music whose
# tempo and beats are known exactly, beside three peers measured in the same
# run: `aubio tempo` / `aubio beat` (Debian aubio-tools), `bpm -m 60 -x 200`
# (Debian bpm-tools, fed by sox) and Essentia's RhythmExtractor2013
# ("multifeature") through the npm package essentia.js under node.
#
#   bench/beats/bench_realmusic.sh BUILD_DIR
#
# BUILD_DIR: a Release build folder with zonda/zonda-analyse (cmake
# -DCMAKE_BUILD_TYPE=Release -DZONDA_BENCH=ON; target zonda-analyse).
# Settings (environment): MAX_SECONDS=120 (each song is cut to its first
# MAX_SECONDS; 0 keeps it whole), KEEP_WORK=1 keeps the temporary folder.
#
# The songs: realmusic_songs.txt beside this script lists MIDI files shipped
# by Debian packages (openttd-openmsx, simutrans-data, mma), each with one
# tempo throughout. midi_beats.py reads the tempo and time signatures, writes a
# copy with the tempo rewritten where the list asks for another one (cut a
# second after MAX_SECONDS), and the exact beat times from the ticks; fluidsynth renders the copy with the FluidR3
# GM sound font at 44.1 kHz into a temporary folder (the audio is never kept).
# The packages, fluidsynth, the sound font, the peers and node/npm are
# installed with apt-get when missing; essentia.js is installed by npm into
# BUILD_DIR/bench-cache/essentia.
#
# Prints one line per song and a table: Acc1 (within 4 % of the true tempo),
# Acc2 (also x2, x1/2, x3, x1/3), the median and worst tempo error of the Acc1
# songs; the beat phase error (ms from each known beat to the nearest predicted
# beat: zonda's grid first_beat + k*60/bpm, Essentia's ticks, aubio's beats);
# and the CPU time (user + system) of each analyser for one 6-minute track
# made of the rendered songs end to end.
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: bench_realmusic.sh BUILD_DIR}" && pwd)
MAXSEC=${MAX_SECONDS:-120}
LIST=$HERE/realmusic_songs.txt
ANALYSE=$BUILD/zonda/zonda-analyse
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -x "$ANALYSE" ] || { echo "no $ANALYSE" >&2; exit 1; }

need=()
command -v fluidsynth >/dev/null || need+=(fluidsynth)
[ -f "$SF2" ] || need+=(fluid-soundfont-gm)
command -v aubio >/dev/null || need+=(aubio-tools)
command -v bpm >/dev/null || need+=(bpm-tools)
command -v sox >/dev/null || need+=(sox)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v python3 >/dev/null || need+=(python3)
for p in $(grep -v '^#' "$LIST" | awk 'NF { print $1 }' | sort -u); do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
ESS=$BUILD/bench-cache/essentia
if [ ! -f "$ESS/node_modules/essentia.js/package.json" ]; then
  mkdir -p "$ESS"
  (cd "$ESS" && npm install --no-audit --no-fund --no-save essentia.js@0.1.3 >/dev/null)
fi
essentia() { NODE_PATH=$ESS/node_modules node "$HERE/essentia_rhythm.js" "$@"; }

WORK=$(mktemp -d)
if [ "${KEEP_WORK:-0}" = 1 ]; then echo "work folder $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
# A private program folder, as bench_beats.sh keeps one.
mkdir -p "$WORK/prog"
for so in "$BUILD"/zonda/*.so; do [ -e "$so" ] && ln -s "$so" "$WORK/prog/"; done
ZA() { ZONDA_PROGRAM_DIR="$WORK/prog" "$ANALYSE" "$@"; }

echo "== rendering the songs (first ${MAXSEC} s of each; 0 = whole)"
render() {  # index path target
  local i=$1 src=/usr/share/$2 target=$3 out
  [ "$target" = - ] && target=0
  if ! out=$(python3 "$HERE/midi_beats.py" render-prep "$src" "$WORK/$i.mid" "$target" "$WORK/$i.beats" "$MAXSEC"); then
    return 1
  fi
  fluidsynth -ni -q -F "$WORK/$i.full.wav" -r 44100 -T wav -O s16 "$SF2" "$WORK/$i.mid" >/dev/null 2>&1
  if [ "$MAXSEC" != 0 ]; then
    sox -V1 "$WORK/$i.full.wav" "$WORK/$i.wav" trim 0 "$MAXSEC" gain -n -1
  else
    sox "$WORK/$i.full.wav" "$WORK/$i.wav" gain -n -1
  fi
  rm -f "$WORK/$i.full.wav" "$WORK/$i.mid"
  echo "$out" >"$WORK/$i.truth"
}
n=0
: >"$WORK/songs.tsv"
while read -r pkg path target style; do
  case "$pkg" in '#'* | '') continue ;; esac
  n=$((n + 1))
  i=$(printf '%02d' "$n")
  echo "$i $path $target $style" >>"$WORK/list"
  render "$i" "$path" "$target" &
  [ $((n % 2)) = 0 ] && wait
done <"$LIST"
wait
while read -r i path target style; do
  if [ ! -s "$WORK/$i.truth" ] || [ ! -s "$WORK/$i.wav" ]; then
    echo "  $path: not rendered, left out" >&2
    continue
  fi
  read -r truebpm scale <"$WORK/$i.truth"
  printf '%s\t%s\t%s\t%s\t%s\n' "$i" "$truebpm" "$scale" "$style" "$(basename "$path" .mid)" >>"$WORK/songs.tsv"
done <"$WORK/list"
echo "  $(wc -l <"$WORK/songs.tsv") songs, $(cat "$WORK"/[0-9]*.wav | wc -c | awk '{ printf "%.0f", $1 / 176400 }') s of audio ($SECONDS s so far)"

echo "== analysing (Essentia beside the others)"
mapfile -t wavs < <(cut -f1 "$WORK/songs.tsv" | sed "s#.*#$WORK/&.wav#")
# Essentia takes most of the time: two processes, each with every other song.
odd=() even=()
for k in "${!wavs[@]}"; do if ((k % 2)); then odd+=("${wavs[k]}"); else even+=("${wavs[k]}"); fi; done
essentia "${even[@]}" >"$WORK/essentia.json" 2>"$WORK/essentia.err" </dev/null &
ess_pid=$!
ess_pid2=
if [ ${#odd[@]} -gt 0 ]; then
  essentia "${odd[@]}" >"$WORK/essentia2.json" 2>"$WORK/essentia2.err" </dev/null &
  ess_pid2=$!
fi
while IFS=$'\t' read -r -u 3 i _; do
  f=$WORK/$i.wav
  ZA --json "$f" >"$WORK/$i.zonda.json" 2>/dev/null || true
  aubio tempo "$f" 2>/dev/null | awk '/bpm/ { v = $1 } END { print v + 0 }' >"$WORK/$i.aubio"
  aubio beat "$f" 2>/dev/null >"$WORK/$i.aubiobeat" || true
  { sox "$f" -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm -m 60 -x 200 2>/dev/null || echo 0; } >"$WORK/$i.bpm"
done 3<"$WORK/songs.tsv"
for pid in $ess_pid $ess_pid2; do wait "$pid" || echo "  essentia: $(cat "$WORK"/essentia*.err | head -3)" >&2; done
[ -f "$WORK/essentia2.json" ] && cat "$WORK/essentia2.json" >>"$WORK/essentia.json"
echo "  ($SECONDS s so far)"
python3 "$HERE/realmusic_score.py" "$WORK"

echo "== cost: CPU seconds (user + system) for one 6-minute track (the songs end to end)"
sox "${wavs[@]}" "$WORK/long.wav" trim 0 360
sox -n -r 44100 -c 2 -b 16 "$WORK/short.wav" synth 1 sine 440
cpu() {  # the command's user + system seconds: this shell's waited-for children
  local me=$BASHPID start end
  start=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$me/stat)
  "$@" >/dev/null 2>&1
  end=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$me/stat)
  echo "$start $end" | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($2 - $1) / hz }'
}
L=$WORK/long.wav
echo "  zonda-analyse --json  $(cpu ZA --json "$L") s"
echo "  aubio tempo           $(cpu aubio tempo "$L") s"
echo "  aubio beat            $(cpu aubio beat "$L") s"
echo "  bpm (with sox)        $(cpu sh -c "sox '$L' -t raw -r 44100 -e float -c 1 - | bpm -m 60 -x 200") s"
echo "  essentia (node)       $(cpu essentia "$L") s   (start-up alone, a 1 s file: $(cpu essentia "$WORK/short.wav") s)"
echo "  (whole bench: $SECONDS s)"
