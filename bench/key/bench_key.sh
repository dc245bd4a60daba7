#!/bin/bash
# bench_key.sh BUILD_DIR [SECONDS]
#
# Key detection on the generated key set (bench-tools/key_songs: all 24 keys,
# chord progressions with bass, pads and a melody; plain, with drums, tuned
# +30 and -30 cents, harmonic minor with drums; SECONDS long, 30 by default),
# through zonda-analyse --json beside Essentia's KeyExtractor (essentia.js
# under node) with its edma, bgate and temperley profiles, on the same WAV
# files. Prints per part of the set and overall the exact-key rate and the
# weighted score (1 exact, 0.5 a fifth above, 0.3 relative, 0.2 parallel),
# and the CPU seconds per 6-minute track of each analyser's key detection.
#
# Then real songs (the part "real songs"): realkey_songs.txt beside this
# script lists MIDI files shipped by Debian packages whose one key signature
# agrees with their notes; midi_key.py checks that again over the first
# REAL_SECONDS (90 by default; 0 leaves the real songs out) and fluidsynth
# renders them with the FluidR3 GM sound font, cut to REAL_SECONDS.
#
# BUILD_DIR is a release build with the targets zonda-analyse and key_songs;
# node and npm come from apt when missing, essentia.js from npm into
# BUILD_DIR/bench-cache/essentia.
set -euo pipefail
BUILD=$(cd "${1:?usage: bench_key.sh BUILD_DIR [SECONDS]}" && pwd)
SECONDS_EACH=${2:-30}
HERE=$(cd "$(dirname "$0")" && pwd)
ANALYSE=$(find "$BUILD" -name zonda-analyse -type f -perm -u+x | head -1)
SONGS=$BUILD/bench-tools/key_songs
[ -x "$ANALYSE" ] && [ -x "$SONGS" ] || { echo "build zonda-analyse and key_songs in $BUILD first" >&2; exit 1; }
need=()
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
REAL_SECONDS=${REAL_SECONDS:-90}
LIST=$HERE/realkey_songs.txt
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
if [ "$REAL_SECONDS" != 0 ]; then
  command -v fluidsynth >/dev/null || need+=(fluidsynth)
  [ -f "$SF2" ] || need+=(fluid-soundfont-gm)
  command -v sox >/dev/null || need+=(sox)
  for p in $(grep -v '^#' "$LIST" | awk 'NF { print $1 }' | sort -u); do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
  done
fi
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
ESS=$BUILD/bench-cache/essentia
if [ ! -f "$ESS/node_modules/essentia.js/package.json" ]; then
  mkdir -p "$ESS"
  (cd "$ESS" && npm install --no-audit --no-fund --no-save essentia.js@0.1.3 >/dev/null)
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
echo "key set: 108 songs of $SECONDS_EACH s"
echo "in-process (key_songs):"
"$SONGS" --seconds "$SECONDS_EACH" --write "$WORK" | sed 's/^/  /'
cd "$WORK"
if [ "$REAL_SECONDS" != 0 ]; then
  n=0
  while read -r _pkg path listed _style; do
    case "$_pkg" in '#'* | '') continue ;; esac
    n=$((n + 1))
    name=real$(printf '%02d' "$n")_$(basename "$path" .mid).wav
    if ! key=$(python3 "$HERE/midi_key.py" key "/usr/share/$path" "$REAL_SECONDS"); then continue; fi
    [ "$key" = "$listed" ] || echo "  $path: the notes say $key, the list $listed" >&2
    fluidsynth -ni -q -F full.wav -r 44100 -T wav -O s16 "$SF2" "/usr/share/$path" >/dev/null 2>&1 &&
      sox -V1 full.wav "$name" trim 0 "$REAL_SECONDS" gain -n -1 &&
      printf '%s\t%s\treal songs\n' "$name" "$key" >>truth.tsv
    rm -f full.wav
  done <"$LIST"
  echo "real songs: $(grep -c 'real songs' truth.tsv) rendered, first $REAL_SECONDS s of each"
fi
files=$(cut -f1 truth.tsv)
# shellcheck disable=SC2086
"$ANALYSE" --json $files >zonda.json
for p in edma bgate temperley; do
  # shellcheck disable=SC2086
  NODE_PATH=$ESS/node_modules node "$HERE/essentia_key.js" "$p" $files >"essentia-$p.json"
done
python3 - "$SECONDS_EACH" <<'PY'
import json, sys
seconds = float(sys.argv[1])
names = ["C","Db","D","Eb","E","F","F#","G","Ab","A","Bb","B","Cm","C#m","Dm","Ebm","Em","Fm","F#m","Gm","G#m","Am","Bbm","Bm"]
def num(k):
    return names.index(k) if k in names else -1
def score(est, ref):
    if est < 0: return 0.0
    if est == ref: return 1.0
    em, rm = est >= 12, ref >= 12
    if em == rm: return 0.5 if (est - ref) % 12 == 7 else 0.0
    rel = lambda k: (k % 12 + 3) % 12 if k >= 12 else k
    if rel(est) == rel(ref): return 0.3
    if est % 12 == ref % 12: return 0.2
    return 0.0
truth = {}
parts = []
for line in open("truth.tsv"):
    f, k, part = line.rstrip("\n").split("\t")
    truth[f] = (num(k), part)
    if part not in parts: parts.append(part)
results = {}
cpu = {}
for who, path in [("zonda", "zonda.json")] + [(f"essentia-{p}", f"essentia-{p}.json") for p in ("edma", "bgate", "temperley")]:
    results[who] = {}
    total = 0.0
    for line in open(path):
        o = json.loads(line)
        results[who][o["file"]] = num(o["key"])
        if o["file"] in truth and truth[o["file"]][1] != "real songs":
            total += o.get("cpu", 0.0)
    cpu[who] = total / (seconds * sum(truth[f][1] != "real songs" for f in truth)) * 360.0
print(f"{'part':24s}" + "".join(f"{w:>22s}" for w in results))
for part in parts + ["all generated" if "real songs" in parts else "all"]:
    row = f"{part:24s}"
    for who, r in results.items():
        fs = [f for f in truth if (part.startswith("all") and truth[f][1] != "real songs") or truth[f][1] == part]
        exact = sum(r.get(f, -1) == truth[f][0] for f in fs)
        w = sum(score(r.get(f, -1), truth[f][0]) for f in fs) / len(fs)
        row += f"{f'{exact}/{len(fs)} {w:.3f}':>22s}"
    print(row)
print("essentia key extraction CPU per 6-minute track: " +
      ", ".join(f"{w[9:]} {cpu[w]:.3f} s" for w in cpu if w != "zonda") + " (zonda: key_songs above)")
PY
