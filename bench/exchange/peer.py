# The peer of bench_exchange: Python reading the same rows from each collection
# (xml.etree for rekordbox and Traktor, plistlib for iTunes, sqlite3 for Mixxx):
# tracks with path, artist, title, tempo, first beat and cues, and the playlists
# as lists of track indices. Prints "ms tracks rows peak_kb".
import plistlib, resource, sqlite3, sys, time, urllib.parse
import xml.etree.ElementTree as ET

def rekordbox(path):
    root = ET.parse(path).getroot()
    tracks, index = [], {}
    for t in root.find('COLLECTION'):
        loc = urllib.parse.unquote(t.get('Location', '').replace('file://localhost', ''))
        tempo = t.find('TEMPO')
        cues = [(m.get('Num'), float(m.get('Start'))) for m in t.findall('POSITION_MARK')]
        index[t.get('TrackID')] = len(tracks)
        tracks.append((loc, t.get('Artist'), t.get('Name'), float(t.get('AverageBpm', 0)),
                       float(tempo.get('Inizio')) if tempo is not None else -1, cues))
    lists = []
    def walk(node, prefix):
        for n in node.findall('NODE'):
            if n.get('Type') == '0':
                walk(n, prefix + '/' + n.get('Name'))
            else:
                lists.append((prefix + '/' + n.get('Name'), [index[k.get('Key')] for k in n.findall('TRACK') if k.get('Key') in index]))
    walk(root.find('PLAYLISTS').find('NODE'), 'rekordbox')
    return tracks, lists

def traktor(path):
    root = ET.parse(path).getroot()
    tracks, index = [], {}
    for e in root.find('COLLECTION'):
        loc = e.find('LOCATION')
        key = loc.get('VOLUME') + loc.get('DIR') + loc.get('FILE')
        tempo = e.find('TEMPO')
        cues, first = [], -1
        for c in e.findall('CUE_V2'):
            if c.get('TYPE') == '4':
                first = float(c.get('START')) / 1000
            else:
                cues.append((c.get('HOTCUE'), float(c.get('START')) / 1000))
        index[key] = len(tracks)
        tracks.append((loc.get('VOLUME') + loc.get('DIR').replace('/:', '/') + loc.get('FILE'), e.get('ARTIST'),
                       e.get('TITLE'), float(tempo.get('BPM')) if tempo is not None else 0, first, cues))
    lists = []
    def walk(node, prefix):
        for n in node.find('SUBNODES').findall('NODE'):
            if n.get('TYPE') == 'FOLDER':
                walk(n, prefix + '/' + n.get('NAME'))
            elif n.get('TYPE') == 'PLAYLIST':
                keys = [p.get('KEY') for p in n.iter('PRIMARYKEY')]
                lists.append((prefix + '/' + n.get('NAME'), [index[k] for k in keys if k in index]))
    walk(root.find('PLAYLISTS').find('NODE'), 'Traktor')
    return tracks, lists

def itunes(path):
    with open(path, 'rb') as f:
        lib = plistlib.load(f)
    tracks, index = [], {}
    for tid, t in lib['Tracks'].items():
        index[t['Track ID']] = len(tracks)
        tracks.append((urllib.parse.unquote(urllib.parse.urlparse(t.get('Location', '')).path), t.get('Artist'),
                       t.get('Name'), float(t.get('BPM', 0)), -1, []))
    lists = [('iTunes/' + p['Name'], [index[i['Track ID']] for i in p.get('Playlist Items', []) if i['Track ID'] in index])
             for p in lib['Playlists'] if not p.get('Folder')]
    return tracks, lists

def mixxx(path):
    db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
    tracks, index = [], {}
    for row in db.execute('SELECT library.id, artist, title, bpm, samplerate, track_locations.location FROM library '
                          'LEFT JOIN track_locations ON library.location = track_locations.id '
                          'WHERE mixxx_deleted = 0 ORDER BY library.id'):
        index[row[0]] = len(tracks)
        tracks.append([row[5], row[1], row[2], row[3], -1, [], row[4] or 44100])
    for tid, kind, pos, hot in db.execute('SELECT track_id, type, position, hotcue FROM cues ORDER BY track_id, id'):
        if tid in index and kind in (1, 2, 4):
            t = tracks[index[tid]]
            t[5].append((hot, pos / 2.0 / t[6]))
    members = {}
    for pid, tid in db.execute('SELECT playlist_id, track_id FROM PlaylistTracks ORDER BY playlist_id, position'):
        if tid in index:
            members.setdefault(pid, []).append(index[tid])
    lists = [('Mixxx/Playlists/' + name, members.get(pid, []))
             for pid, name in db.execute('SELECT id, name FROM Playlists WHERE hidden = 0 ORDER BY position, id')]
    return tracks, lists

t0 = time.monotonic()
path = sys.argv[1]
reader = {'xml': rekordbox, 'nml': traktor, 'plist': itunes, 'sqlite': mixxx}[sys.argv[2]]
tracks, lists = reader(path)
ms = (time.monotonic() - t0) * 1000
print('%.0f %d %d %d' % (ms, len(tracks), sum(len(l[1]) for l in lists),
                         resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
