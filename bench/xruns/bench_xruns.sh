#!/bin/sh
# Xruns of the audio thread while the main thread works: zonda-engine plays
# both decks in real time through a running JACK server (or the null device)
# while its script loads tracks, records, previews and reads the meters over
# and over; the audio library reports the xruns at close. Run for a newer and
# an older build in the same run, beside bench_ilvex_roundtrip's plain libjack
# pass-through peer at the same block sizes.
#
#   bench/xruns/bench_xruns.sh AFTER_DIR [BEFORE_DIR]
#
# ANALYSIS=1 compares, with AFTER_DIR, the same work with the tempo per chunk
# ("chunk": no background analysis) and on the beat grids with both decks'
# whole-track analysis started again every 2 s ("analyse": both decks analyse
# throughout), for the xruns the analysis adds.
#
# CAST=1 compares, with AFTER_DIR, the same work without recording
# ("plain") and while recording to FLAC and broadcasting MP3 128 kbit/s to a
# local Icecast 2 server the script starts ("cast"), for the xruns the
# recorder and the broadcast add.
#
# AFTER_DIR/BEFORE_DIR: Release build folders with zonda/zonda-engine (the
# peer is AFTER_DIR/bench/bench_ilvex_roundtrip when it was built). With JACK
# each run gets a private dummy server whose period is the block size.
# Settings: SECONDS_EACH=120  BLOCKS="128 256"  DEVICE=jack|null  ANALYSIS=0|1  CAST=0|1
# REALTIME=1 runs the dummy server with real-time scheduling (jackd -R, where
# the system allows it), as a JACK or PipeWire set up for audio runs: without
# it the server's own thread competes with every busy thread for the CPU.
set -eu

AFTER=$(cd "${1:?usage: bench_xruns.sh AFTER_DIR [BEFORE_DIR]}" && pwd)
BEFORE=${2:+$(cd "$2" && pwd)}
T=${SECONDS_EACH:-120}
BLOCKS=${BLOCKS:-128 256}
DEVICE=${DEVICE:-jack}
SERVER_SCHEDULING=--no-realtime
[ "${REALTIME:-0}" = 1 ] && SERVER_SCHEDULING="-R -P 70"
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 1; }

WORK=$(mktemp -d)
ICECAST_PID=""
trap 'stop_server; [ -n "$ICECAST_PID" ] && kill "$ICECAST_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
sox -n -r 44100 -b 16 -c 2 "$WORK/a.wav" synth 300 sine 440 vol 0.4
sox -n -r 44100 -b 16 -c 2 "$WORK/b.wav" synth 300 pinknoise vol 0.3
sox -n -r 44100 -b 16 -c 2 "$WORK/p.wav" synth 60 sine 880 vol 0.3

# The main thread's work: a load every 4 s (alternating decks, both playing
# again), the preview opened and moved, the meters read and a recording made
# throughout (drained by the periodic update).
{
  echo "at 0 load a $WORK/a.wav"
  echo "at 0 load b $WORK/b.wav"
  echo "at 0.1 play a"
  echo "at 0.1 play b"
  [ "${CAST:-0}" = 1 ] || echo "at 0.2 record start $WORK/rec.wav"
  echo "at 0.3 preview open $WORK/p.wav"
  t=1
  while [ $t -lt $((T - 1)) ]; do
    d=a; [ $((t / 4 % 2)) -eq 1 ] && d=b
    if [ $((t % 4)) -eq 0 ]; then
      echo "at $t load $d $WORK/$d.wav"
      echo "at $t.05 play $d"
    fi
    echo "at $t.5 preview seek $((t % 50))"
    echo "at $t.6 meters"
    if [ "${ANALYSIS:-0}" = 1 ] && [ $((t % 2)) -eq 0 ]; then
      echo "at $t.7 grid a reanalyse"
      echo "at $t.7 grid b reanalyse"
    fi
    t=$((t + 1))
  done
  [ "${CAST:-0}" = 1 ] || echo "at $((T - 1)) record stop"
  echo "at $T end"
} >"$WORK/script.txt"
# The cast run's script: the same work, recording throughout.
{
  head -n 5 "$WORK/script.txt"
  echo "at 0.35 record start $WORK/rec.flac"
  sed -n '6,$p' "$WORK/script.txt" | sed '$d'
  echo "at $((T - 1)) record stop"
  echo "at $T end"
} >"$WORK/cast-script.txt"

ICECAST_PORT=""
start_icecast() {
  command -v icecast2 >/dev/null || { echo "icecast2 is needed for CAST=1" >&2; exit 1; }
  ICECAST_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$WORK/icecast"
  owner=""
  [ "$(id -u)" = 0 ] && owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>" && chmod 755 "$WORK" && chmod 777 "$WORK/icecast"
  cat >"$WORK/icecast.xml" <<XML
<icecast><limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size><burst-size>0</burst-size></limits>
<authentication><source-password>bench-pw</source-password><admin-user>admin</admin-user><admin-password>bench-admin</admin-password></authentication>
<hostname>127.0.0.1</hostname><listen-socket><port>$ICECAST_PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$WORK/icecast</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
<security><chroot>0</chroot>$owner</security></icecast>
XML
  icecast2 -c "$WORK/icecast.xml" >"$WORK/icecast.out" 2>&1 &
  ICECAST_PID=$!
  for _ in $(seq 1 100); do
    python3 -c "import urllib.request,sys; urllib.request.urlopen('http://127.0.0.1:$ICECAST_PORT/status-json.xsl', timeout=1)" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "icecast2 did not start: $(cat "$WORK/icecast.out")" >&2
  exit 1
}

JACK_PID=""
start_server() {  # block: a private dummy server whose period is the block
  [ "$DEVICE" = jack ] || return 0
  export JACK_DEFAULT_SERVER="zonda-xruns-$$" JACK_NO_AUDIO_RESERVATION=1
  # shellcheck disable=SC2086
  jackd $SERVER_SCHEDULING -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p "$1" -C 4 -P 4 >"$WORK/jackd.log" 2>&1 &
  JACK_PID=$!
  for _ in $(seq 1 150); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "the JACK dummy server did not start" >&2
  exit 1
}
stop_server() {
  [ -n "$JACK_PID" ] && kill "$JACK_PID" 2>/dev/null && wait "$JACK_PID" 2>/dev/null || true
  JACK_PID=""
}

run() {  # label dir block [options]
  start_server "$3"
  dir=$2
  opts=${4:-}
  mkdir -p "$WORK/$1-$3"
  ZONDA_PROGRAM_DIR="$WORK/$1-$3" XDG_CONFIG_HOME="$WORK/$1-$3" ZONDA_AUDIO_VERBOSE=1 ZONDA_AUDIO_BLOCK=$3 \
    sh -c "ln -s '$dir/zonda/'*.so '$WORK/$1-$3/'; '$dir/zonda/zonda-engine' --device $DEVICE $opts '${SCRIPT:-$WORK/script.txt}'" \
    >/dev/null 2>"$WORK/$1-$3.err" || true
  stop_server
  result=$(grep -o 'after [0-9]* blocks, [0-9]* xruns' "$WORK/$1-$3.err" | tail -1)
  [ -n "$result" ] || result="no result: $(tail -n 3 "$WORK/$1-$3.err" | tr '\n' ' ')"
  printf '%-7s block %-4s %s\n' "$1" "$3" "$result"
}

echo "# xruns over ${T}s, device $DEVICE, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for block in $BLOCKS; do
  if [ "${CAST:-0}" = 1 ]; then
    [ -n "$ICECAST_PORT" ] || start_icecast
    run plain "$AFTER" "$block"
    SCRIPT="$WORK/cast-script.txt" run cast "$AFTER" "$block" \
      "--record-quality 5 --broadcast icecast://source:bench-pw@127.0.0.1:$ICECAST_PORT/xruns.mp3"
  elif [ "${ANALYSIS:-0}" = 1 ]; then
    run chunk "$AFTER" "$block" "--tempo-source chunk"
    run analyse "$AFTER" "$block" "--tempo-source grid"
  else
    [ -n "$BEFORE" ] && run before "$BEFORE" "$block"
    run after "$AFTER" "$block"
  fi
  peer=$AFTER/bench/bench_ilvex_roundtrip
  if [ "$DEVICE" = jack ] && [ -x "$peer" ]; then
    ZONDA_BENCH_SECONDS=$T "$peer" --benchmark_filter="frames:$block/peer:1/" 2>/dev/null | grep -E "^BM_" | sed 's/^/peer    /'
  fi
done
