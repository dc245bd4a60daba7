#!/usr/bin/env python3
"""Scores the runs of bench_realmusic.sh against the known tempos and beats.

  realmusic_score.py WORK

WORK/songs.tsv: index, true BPM, scale, style, name (tab-separated); for each
index i: WORK/i.beats (known beat times, s), WORK/i.zonda.json (zonda-analyse
--json), WORK/i.aubio (aubio tempo's BPM), WORK/i.aubiobeat (aubio beat's
times), WORK/i.bpm (bpm-tools' BPM); WORK/essentia.json (one object per file,
named i.wav). Prints one line per song and the summary table.
"""
import bisect
import json
import math
import os
import statistics
import sys

ANALYSERS = ['zonda', 'aubio', 'bpm-tools', 'essentia']


def ok1(e, t):
    return e > 0 and abs(e - t) <= 0.04 * t


def ok2(e, t):
    return any(ok1(e, t * m) for m in (1, 2, 0.5, 3, 1 / 3))


def relation(e, t):
    for name, m in (('ok', 1), ('x2', 2), ('x1/2', 0.5), ('x3', 3), ('x1/3', 1 / 3), ('x3/2', 1.5), ('x2/3', 2 / 3),
                    ('x4/3', 4 / 3), ('x3/4', 0.75)):
        if ok1(e, t * m):
            return name
    return 'none' if e <= 0 else 'other'


def read_float(path):
    try:
        return float(open(path).read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0.0


def grid_beats(z):
    """The grid's beats as a function of a time: the nearest beat of the section that
    holds the time (first_beat + k * 60 / bpm)."""
    sections = [(s['start'], s['bpm'], s['first_beat']) for s in z.get('sections', [])] or \
        [(0.0, z['bpm'], z['first_beat'])]

    def nearest(t):
        i = max(0, bisect.bisect_right([s[0] for s in sections], t) - 1)
        _, bpm, first = sections[i]
        if bpm <= 0:
            return None
        period = 60.0 / bpm
        return first + round((t - first) / period) * period
    return nearest


def tick_beats(ticks):
    ticks = sorted(ticks)

    def nearest(t):
        if not ticks:
            return None
        i = bisect.bisect_left(ticks, t)
        return min((ticks[j] for j in (i - 1, i) if 0 <= j < len(ticks)), key=lambda x: abs(x - t))
    return nearest


def offsets(beats, nearest):
    """Signed offsets (s) of the predicted beat nearest to each known beat."""
    out = []
    for b in beats:
        p = nearest(b)
        if p is not None:
            out.append(p - b)
    return out


def pct(values, q):
    if not values:
        return float('nan')
    v = sorted(values)
    return v[min(len(v) - 1, max(0, math.ceil(q * len(v)) - 1))]


def main():
    work = sys.argv[1]
    songs = [line.rstrip('\n').split('\t') for line in open(os.path.join(work, 'songs.tsv')) if line.strip()]
    essentia = {}
    try:
        for line in open(os.path.join(work, 'essentia.json')):
            if line.strip():
                o = json.loads(line)
                essentia[os.path.basename(o['file']).split('.')[0]] = o
    except OSError:
        pass
    est = {a: [] for a in ANALYSERS}
    phase = {a: {'acc1': [], 'all': []} for a in ('zonda', 'essentia', 'aubio')}
    halfbeat = {a: [] for a in phase}
    print(f'{"song":38} {"style":22} {"true":>7} | {"zonda":>7} {"rel":>5} {"phase":>6} {"sgn":>6} {"conf":>4} | '
          f'{"aubio":>7} {"phase":>6} | {"bpm":>7} | {"essent":>7} {"phase":>6}')
    for idx, true, scale, style, name in songs:
        t = float(true)
        beats = [float(x) for x in open(os.path.join(work, f'{idx}.beats')).read().split()]
        period = 60.0 / t
        try:
            z = json.loads(open(os.path.join(work, f'{idx}.zonda.json')).read().splitlines()[0])
        except (OSError, ValueError, IndexError):
            z = {'bpm': 0.0, 'first_beat': 0.0, 'confidence': 0.0, 'sections': []}
        e = essentia.get(idx, {'bpm': 0.0, 'ticks': []})
        try:
            aubio_ticks = [float(x) for x in open(os.path.join(work, f'{idx}.aubiobeat')).read().split()]
        except (OSError, ValueError):
            aubio_ticks = []
        values = {'zonda': z['bpm'], 'aubio': read_float(os.path.join(work, f'{idx}.aubio')),
                  'bpm-tools': read_float(os.path.join(work, f'{idx}.bpm')), 'essentia': e['bpm']}
        for a, v in values.items():
            est[a].append((v, t))
        cols = {}
        for a, nearest in (('zonda', grid_beats(z) if z['bpm'] > 0 else None),
                           ('essentia', tick_beats(e['ticks'])), ('aubio', tick_beats(aubio_ticks))):
            offs = offsets(beats, nearest) if nearest else []
            ms = [abs(o) * 1000 for o in offs]
            med = statistics.median(ms) if ms else float('nan')
            sgn = statistics.median(offs) * 1000 if offs else float('nan')
            cols[a] = (med, sgn)
            phase[a]['all'] += ms
            if ok1(values[a], t):
                phase[a]['acc1'] += ms
                if med > period * 1000 / 4:
                    halfbeat[a].append(name)
        print(f'{name[:38]:38} {style[:22]:22} {t:7.2f} | {values["zonda"]:7.2f} {relation(values["zonda"], t):>5} '
              f'{cols["zonda"][0]:6.1f} {cols["zonda"][1]:+6.1f} {z.get("confidence", 0):4.2f} | '
              f'{values["aubio"]:7.2f} {cols["aubio"][0]:6.1f} | {values["bpm-tools"]:7.2f} | '
              f'{values["essentia"]:7.2f} {cols["essentia"][0]:6.1f}')
    n = len(songs)
    print(f'\n{n} songs. Acc1: within 4 % of the true tempo; Acc2: also x2, x1/2, x3, x1/3. |err|: absolute tempo '
          f'error of the Acc1 songs (BPM).')
    print(f'{"analyser":22} {"Acc1":>7} {"Acc2":>7} {"|err| median":>13} {"|err| worst":>12} {"no tempo":>9}')
    for a in ANALYSERS:
        a1 = [abs(v - t) for v, t in est[a] if ok1(v, t)]
        a2 = sum(1 for v, t in est[a] if ok2(v, t))
        print(f'{a:22} {100 * len(a1) / n:6.1f}% {100 * a2 / n:6.1f}% {statistics.median(a1) if a1 else float("nan"):13.3f} '
              f'{max(a1) if a1 else float("nan"):12.3f} {sum(1 for v, _ in est[a] if v <= 0):9d}')
    rel = {}
    for v, t in est['zonda']:
        rel[relation(v, t)] = rel.get(relation(v, t), 0) + 1
    print('zonda against the true tempo: ' + ', '.join(f'{k} {c}' for k, c in sorted(rel.items(), key=lambda x: -x[1])))
    print('\nBeat phase: distance from each known beat to the nearest predicted beat (ms), pooled over the songs;\n'
          'zonda: its grid, first_beat + k * 60 / bpm; essentia: its ticks; aubio: `aubio beat`\'s beats.')
    print(f'{"":22} {"Acc1 songs: median":>19} {"p90":>7} {"beats":>6} | {"all songs: median":>18} {"p90":>7}')
    for a in ('zonda', 'essentia', 'aubio'):
        p1, pa = phase[a]['acc1'], phase[a]['all']
        print(f'{a:22} {pct(p1, 0.5):19.1f} {pct(p1, 0.9):7.1f} {len(p1):6d} | {pct(pa, 0.5):18.1f} {pct(pa, 0.9):7.1f}')
    for a in ('zonda', 'essentia', 'aubio'):
        if halfbeat[a]:
            print(f'{a}: Acc1 songs whose median phase error passes a quarter beat: {", ".join(halfbeat[a])}')


if __name__ == '__main__':
    main()
