#!/usr/bin/env python3
"""The key of a Standard MIDI File from its key signature, checked against its notes,
for bench_key.sh.

  midi_key.py scan FILE...           one line a file: signature, notes' key, verdict
  midi_key.py key FILE [MAX_SECONDS] the key (as zonda names it) or exit status 1

The key signature is the meta event FF 59 (sharps or flats, major or minor). A
file counts only when it has one key signature throughout (every FF 59 the same)
and the pitch-class histogram of its pitched notes (drum channel 10 left out),
each note weighted by how long it sounds in seconds, up to MAX_SECONDS (0: all),
correlates best with that key among the 24 Krumhansl-Kessler key profiles.
Standard library only: the file is parsed by hand, with the event reader of
../beats/midi_beats.py.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'beats'))
from midi_beats import midi_events  # noqa: E402

NAMES = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
         "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"]
MAJOR = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88]
MINOR = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]


def parse(path):
    """(division, tempos [(tick, us per quarter)], keys [(tick, key 0..23)],
    notes [(start tick, end tick, pitch)] of the pitched channels)."""
    data, division, events = midi_events(path)
    tempos, keys, notes, sounding = [], [], [], {}
    for tick, status, meta, q, n in events:
        if status is None:  # the end of a track: its notes still sounding end there
            for (channel, pitch), start in sounding.items():
                notes.append((start, tick, pitch))
            sounding = {}
        elif status == 0xFF:
            if meta == 0x51 and n == 3:
                tempos.append((tick, int.from_bytes(data[q:q + 3], 'big')))
            elif meta == 0x59 and n == 2:
                sf = data[q] - 256 if data[q] > 127 else data[q]
                major = (sf * 7) % 12  # the major tonic of sf sharps (flats negative)
                keys.append((tick, 12 + (major + 9) % 12 if data[q + 1] else major))
        else:
            kind, channel = status & 0xF0, status & 0x0F
            args = data[q:q + n]
            if kind not in (0x80, 0x90) or channel == 9 or len(args) < 2:
                continue
            key = (channel, args[0])
            if key in sounding:  # a note ends at its note-off or at its next note-on
                notes.append((sounding.pop(key), tick, args[0]))
            if kind == 0x90 and args[1] > 0:
                sounding[key] = tick
    tempos.sort()
    keys.sort()
    return division, tempos, keys, notes


def seconds_of(tempos, division):
    """A function from ticks to seconds through the tempo map."""
    marks = [(0, 0.0, 500000)]
    for tick, us in tempos:
        t0, s0, u0 = marks[-1]
        marks.append((tick, s0 + (tick - t0) * u0 / 1e6 / division, us))

    def at(tick):
        for t0, s0, u0 in reversed(marks):
            if tick >= t0:
                return s0 + (tick - t0) * u0 / 1e6 / division
        return 0.0
    return at


def correlation(a, b):
    ma, mb = sum(a) / 12, sum(b) / 12
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    return sab / (saa * sbb) ** 0.5 if saa > 0 and sbb > 0 else 0.0


def examine(path, max_seconds=0.0):
    """(signature key or None, number of distinct signatures, the notes' best key,
    its correlation, the signature's correlation)."""
    division, tempos, keys, notes = parse(path)
    at = seconds_of(tempos, division)
    hist = [0.0] * 12
    for start, end, pitch in notes:
        s, e = at(start), at(end)
        if max_seconds > 0:
            e = min(e, max_seconds)
        if e > s:
            hist[pitch % 12] += e - s
    fits = []
    for k in range(24):
        profile = MINOR if k >= 12 else MAJOR
        rotated = [profile[(i - k) % 12] for i in range(12)]
        fits.append(correlation(hist, rotated))
    best = max(range(24), key=lambda k: fits[k])
    distinct = sorted({k for _, k in keys})
    sig = distinct[0] if len(distinct) == 1 else None
    return sig, len(distinct), best, fits[best], fits[sig] if sig is not None else 0.0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'scan':
        for path in sys.argv[2:]:
            try:
                sig, n, best, r, rs = examine(path)
            except (ValueError, IndexError, struct.error) as e:
                print(f'{path}\terror {e}')
                continue
            verdict = 'agrees' if sig is not None and sig == best else 'no'
            print(f'{path}\tsignatures {n}\tsig {NAMES[sig] if sig is not None else "-"}'
                  f' {rs:.2f}\tnotes {NAMES[best]} {r:.2f}\t{verdict}')
    elif len(sys.argv) in (3, 4) and sys.argv[1] == 'key':
        try:
            sig, _n, best, _r, _rs = examine(sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 0.0)
        except (ValueError, IndexError, struct.error) as e:
            sys.stderr.write(f'midi_key: {sys.argv[2]}: {e}\n')
            sys.exit(1)
        if sig is None or sig != best:
            sys.stderr.write(f'midi_key: {sys.argv[2]}: no single key signature that the notes agree with\n')
            sys.exit(1)
        print(NAMES[sig])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == '__main__':
    main()
