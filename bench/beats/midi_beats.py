#!/usr/bin/env python3
"""Tempo and beat times of a Standard MIDI File, for bench_realmusic.sh.

  midi_beats.py info FILE...
  midi_beats.py render-prep FILE OUT.mid TARGET_BPM BEATS.txt [MAX_SECONDS]

info prints one line per file with what picking songs needs: the beat tempo,
the number of distinct tempos between the first and the last note, the time
signatures, the beat unit, the share of note velocity on the beats and half a
beat off them, where the notes start and how long they last.

render-prep refuses a file whose tempo changes between its first and last
note. It writes OUT.mid with every tempo event's microseconds per quarter
scaled so that the beat runs at TARGET_BPM (0 keeps the file's tempo), and
BEATS.txt with the known beat times in seconds, one a line, computed from the
ticks and the tempo as written (so the rounding of the microseconds counts):
a beat every beat unit from each time signature event (bar line), a quarter
under x/4 and x/2, a dotted quarter under 6/8, 9/8 and 12/8, from the first
note's beat to the last note's, up to MAX_SECONDS. It prints the true beat
tempo and the scale. A renderer plays tick 0 at second 0.
"""
import struct
import sys


def read_vlq(data, p):
    v = 0
    while True:
        b = data[p]
        p += 1
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            return v, p


def midi_events(path):
    """A Standard MIDI File read: (its bytes, ticks per quarter, its events). The events
    are an iterator, track after track, of (tick, status, meta, offset, length): a meta
    event has status 0xFF, meta its type, and its data at offset for length bytes; a
    channel event its status byte (running status applied, 0 where there is none),
    meta None, and its one or two data bytes at offset; sysex events are passed over.
    Each track ends with (tick, None, None, offset, 0), tick that of its last event.
    ValueError for a file of another kind or one short of its tracks."""
    data = open(path, 'rb').read()
    if data[:4] != b'MThd':
        raise ValueError('not a Standard MIDI File')
    hlen, _fmt, ntrk, division = struct.unpack('>IHHH', data[4:14])
    if division & 0x8000:
        raise ValueError('SMPTE time division')

    def walk():
        p = 8 + hlen
        for _ in range(ntrk):
            while data[p:p + 4] != b'MTrk':  # skip foreign chunks
                if p + 8 > len(data):
                    raise ValueError('missing track')
                p += 8 + struct.unpack('>I', data[p + 4:p + 8])[0]
            tlen = struct.unpack('>I', data[p + 4:p + 8])[0]
            p += 8
            end = min(p + tlen, len(data))
            tick, status = 0, 0
            while p < end:
                delta, p = read_vlq(data, p)
                tick += delta
                b = data[p]
                if b == 0xFF:
                    mtype = data[p + 1]
                    mlen, q = read_vlq(data, p + 2)
                    yield tick, 0xFF, mtype, q, mlen
                    p = q + mlen
                    status = 0
                elif b in (0xF0, 0xF7):
                    slen, q = read_vlq(data, p + 1)
                    p = q + slen
                    status = 0
                else:
                    if b & 0x80:
                        status = b
                        p += 1
                    n = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                    yield tick, status, None, p, n
                    p += n
            yield tick, None, None, p, 0
            p = end
    return data, division, walk()


def parse(path):
    """Returns (division, tempos [(tick, usPerQuarter, byteOffset)], sigs [(tick, num, den)],
    notes [(tick, velocity, channel)], last tick)."""
    data, division, events = midi_events(path)
    tempos, sigs, notes, last = [], [], [], 0
    for tick, status, meta, q, n in events:
        if status == 0xFF:
            if meta == 0x51 and n == 3:
                tempos.append((tick, int.from_bytes(data[q:q + 3], 'big'), q))
            elif meta == 0x58 and n >= 2:
                sigs.append((tick, data[q], 1 << data[q + 1]))
            elif meta == 0x2F:
                last = max(last, tick)
        elif status is not None:
            kind = status & 0xF0
            args = data[q:q + n]
            if kind == 0x90 and args[1] > 0:
                notes.append((tick, args[1], status & 0x0F))
            if kind in (0x80, 0x90):
                last = max(last, tick)
    tempos.sort(key=lambda t: t[0])
    sigs.sort(key=lambda s: s[0])
    notes.sort()
    return division, tempos, sigs, notes, last


def cut_tracks(data, end_tick):
    """The file with every track ending at `end_tick`: the events before it copied as
    they are (running status included), then an end-of-track event at `end_tick`. The
    first track also lets go of every note there (sustain off, all notes off, all
    sound off on all channels): a renderer plays on while a note still sounds."""
    hlen = struct.unpack('>I', data[4:8])[0]
    out = bytearray(data[:8 + hlen])
    p = 8 + hlen
    released = False
    while p + 8 <= len(data):
        size = struct.unpack('>I', data[p + 4:p + 8])[0]
        body = data[p + 8:p + 8 + size]
        if data[p:p + 4] != b'MTrk':
            out += data[p:p + 8 + size]
            p += 8 + size
            continue
        q, tick, status, keep = 0, 0, 0, len(body)
        while q < len(body):
            start = q
            delta, q = read_vlq(body, q)
            if tick + delta >= end_tick:
                keep = start
                break
            tick += delta
            b = body[q]
            if b == 0xFF:
                mlen, r = read_vlq(body, q + 2)
                if body[q + 1] == 0x2F:
                    keep = start
                    break
                q = r + mlen
            elif b in (0xF0, 0xF7):
                slen, r = read_vlq(body, q + 1)
                q = r + slen
            else:
                if b & 0x80:
                    status = b
                    q += 1
                q += 1 if status & 0xF0 in (0xC0, 0xD0) else 2
        gap, v = end_tick - tick, bytearray()
        v.insert(0, gap & 0x7F)
        while gap > 0x7F:
            gap >>= 7
            v.insert(0, 0x80 | (gap & 0x7F))
        # Events at end_tick: the first after the gap, the others a delta of 0 apart.
        events = [bytes([0xFF, 0x2F, 0])]
        if not released:
            events = [bytes([0xB0 | ch, cc, 0]) for ch in range(16) for cc in (64, 123, 120)] + events
            released = True
        track = bytes(body[:keep]) + bytes(v) + b'\x00'.join(events)
        out += b'MTrk' + struct.pack('>I', len(track)) + track
        p += 8 + size
    return out


def tick_to_seconds(tempos, division, scale):
    """A function of a tick: seconds from tick 0 under the tempo map (120 BPM before the first event)."""
    segs = []  # (startTick, startSeconds, secondsPerTick)
    t0, s0, us = 0, 0.0, 500000
    for tick, u, _ in tempos:
        s0 += (tick - t0) * us / 1e6 / division / scale
        t0, us = tick, u
        if segs and segs[-1][0] == tick:
            segs.pop()
        segs.append((tick, s0, us / 1e6 / division / scale))
    if not segs or segs[0][0] > 0:
        segs.insert(0, (0, 0.0, 500000 / 1e6 / division / scale))

    def f(tick):
        k = 0
        while k + 1 < len(segs) and segs[k + 1][0] <= tick:
            k += 1
        return segs[k][1] + (tick - segs[k][0]) * segs[k][2]
    return f


def unit_of(num, den, division):
    """Ticks per beat under a time signature: a dotted quarter under compound metres
    (6/8, 9/8, 12/8), a quarter under x/4 and x/2, an eighth under the other x/8."""
    if den == 8 and num % 3 == 0 and num > 3:
        return division * 3 // 2
    return division * 4 // den if den >= 8 else division


def beat_grid(sigs, division, first, last):
    """The beat ticks from the first note's beat to the last note's, and the ticks per beat.

    Each time signature event starts a bar; beats run from there in its unit. The unit
    is that of the signature that covers most of the notes; bars of another unit (a
    pickup bar of 1/8, say) get no beats, and `mixed` tells when such bars lie between
    the notes. None when no beat falls between the notes."""
    segs = []  # (startTick, endTick, unit)
    marks = [(0, 4, 4)] + [s for s in sigs if s[0] > 0] if not sigs or sigs[0][0] > 0 else list(sigs)
    for i, (tick, num, den) in enumerate(marks):
        end = marks[i + 1][0] if i + 1 < len(marks) else max(last, tick) + 1
        if end > tick:
            segs.append((tick, end, unit_of(num, den, division)))
    cover = {}
    for a, b, u in segs:
        cover[u] = cover.get(u, 0) + max(0, min(b, last + 1) - max(a, first))
    unit = max(cover, key=cover.get)
    beats = []
    for a, b, u in segs:
        if u != unit:
            continue
        k = a + max(0, -(-(first - a) // u)) * u
        while k < b and k <= last:
            beats.append(k)
            k += u
    mixed = any(u != unit and min(b, last + 1) > max(a, first) for a, b, u in segs)
    return beats, unit, mixed


def on_beat_share(notes, beats, tolerance):
    """The share of note velocity that falls on a beat (within `tolerance` ticks)."""
    import bisect
    on = 0
    for t, v, _ in notes:
        i = bisect.bisect_left(beats, t)
        near = min((abs(beats[j] - t) for j in (i - 1, i) if 0 <= j < len(beats)), default=tolerance + 1)
        on += v if near <= tolerance else 0
    return on / max(1, sum(v for _, v, _ in notes))


def info(path):
    division, tempos, sigs, notes, last = parse(path)
    if not notes:
        return 'no notes'
    first = notes[0][0]
    lastnote = notes[-1][0]
    # The tempo changes that fall between the first and the last note.
    inside = [t for t in tempos if first < t[0] <= lastnote]
    before = [t for t in tempos if t[0] <= first]
    start_us = before[-1][1] if before else 500000
    distinct = sorted({start_us} | {t[1] for t in inside})
    beats, unit, mixed = beat_grid(sigs, division, first, lastnote)
    half = [b + unit // 2 for b in beats]
    on = on_beat_share(notes, beats, division // 24)
    off = on_beat_share(notes, half, division // 24)
    f = tick_to_seconds(tempos, division, 1.0)
    bpm = 60e6 / start_us * division / unit
    sig = ','.join(f'{n}/{d}' for _, n, d in sigs[:3]) or '-'
    return (f'bpm={bpm:.3f} tempos={len(distinct)} sig={sig} unit={unit}/{division}{" mixed" if mixed else ""} '
            f'onbeat={on:.2f} offbeat={off:.2f} first={f(first):.2f}s dur={f(lastnote) - f(first):.1f}s '
            f'notes={len(notes)} drums={sum(1 for n in notes if n[2] == 9)}')


def render_prep(path, out, target, beats_out, max_seconds):
    """Writes the tempo-scaled copy and the beat times; returns (true BPM, tempo scale)."""
    division, tempos, sigs, notes, last = parse(path)
    if not notes:
        raise ValueError('no notes')
    first, lastnote = notes[0][0], notes[-1][0]
    if len({t[1] for t in tempos if first < t[0] <= lastnote} | {([500000] + [t[1] for t in tempos if t[0] <= first])[-1]}) > 1:
        raise ValueError('the tempo changes between the notes')
    beats, unit, mixed = beat_grid(sigs, division, first, lastnote)
    if mixed:
        raise ValueError('the beat unit changes between the notes')
    us = ([500000] + [t[1] for t in tempos if t[0] <= first])[-1]
    scale = 1.0 if target <= 0 else target / (60e6 / us * division / unit)
    data = bytearray(open(path, 'rb').read())
    for _, u, off in tempos:
        data[off:off + 3] = max(1, min(0xFFFFFF, round(u / scale))).to_bytes(3, 'big')
    if max_seconds > 0:
        # Nothing past MAX_SECONDS (and a beat) is heard: the renderer need not play it.
        f = tick_to_seconds(tempos, division, scale)
        end = next((k for k in range(0, last + division, division) if f(k) > max_seconds + 1), None)
        if end is not None:
            data = cut_tracks(data, end)
    open(out, 'wb').write(bytes(data))
    # The beat times of the file as written: its rounded tempo values.
    division, tempos, sigs, notes, last = parse(out)
    f = tick_to_seconds(tempos, division, 1.0)
    us = ([500000] + [t[1] for t in tempos if t[0] <= first])[-1]
    with open(beats_out, 'w') as o:
        for k in beats:
            if max_seconds <= 0 or f(k) <= max_seconds:
                o.write(f'{f(k):.6f}\n')
    return 60e6 / us * division / unit, scale


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'info':
        for path in sys.argv[2:]:
            try:
                print(f'{info(path)}\t{path}')
            except (ValueError, IndexError, struct.error) as e:
                print(f'error {e}\t{path}')
    elif len(sys.argv) in (6, 7) and sys.argv[1] == 'render-prep':
        try:
            bpm, scale = render_prep(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5],
                                     float(sys.argv[6]) if len(sys.argv) == 7 else 0)
        except (ValueError, IndexError, struct.error, OSError) as e:
            sys.stderr.write(f'midi_beats: {sys.argv[2]}: {e}\n')
            sys.exit(1)
        print(f'{bpm:.6f} {scale:.6f}')
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == '__main__':
    main()
