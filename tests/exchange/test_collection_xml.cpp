// The XML collection readers (rekordbox, Traktor, iTunes), their XML reader
// and the rekordbox writer: sample collections with the awkward cases, damaged
// documents, and the writer's output read back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "exchange/CollectionParts.h"
#include "exchange/CollectionXml.h"
#include "exchange/XmlReader.h"

namespace zonda {
namespace {

using TReader = bool (*)(std::string_view, TImportedLibrary&, std::string&);

const TImportedPlaylist* FindList(const std::vector<TImportedPlaylist>& lists, const std::string& name) {
  for (const TImportedPlaylist& p : lists) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

std::vector<std::string> Paths(const TImportedLibrary& lib, const TImportedPlaylist& list) {
  std::vector<std::string> out;
  for (size_t t : list.Tracks) out.push_back(t < lib.Tracks.size() ? lib.Tracks[t].Path : "?");
  return out;
}

bool AnyWarningHas(const TImportedLibrary& lib, const std::string& text) {
  for (const std::string& w : lib.Warnings) {
    if (w.find(text) != std::string::npos && w.rfind("line ", 0) == 0) return true;
  }
  return false;
}

// rekordbox: a non-ASCII path in percent-escaped UTF-8 with "+" and "&", a
// Windows path, a track with a grid, hot cues, a memory cue and a loop, a
// track without Location, folders in folders, a playlist by Location, a
// track in two playlists and a playlist naming a track that is not there.
const char* const kRekordbox = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.8.0" Company="AlphaTheta"/>
  <COLLECTION Entries="4">
    <TRACK TrackID="11" Name="J&#243;ga &amp; more" Artist='Bj&#xF6;rk "B"' Album="Homogenic" Genre="Pop"
           TotalTime="305" AverageBpm="96.00" Tonality="Am"
           Location="file://localhost/Users/dj/Music/Bj%C3%B6rk/J%C3%B3ga+Remix%20%26%20Edit.mp3"/>
    <TRACK TrackID="12" Name="Windows" Location="file://localhost/C:/Music/a%20b.mp3" AverageBpm="0.00"/>
    <TRACK TrackID="13" Name="Cued" TotalTime="400" AverageBpm="128.00" Location="file:///home/dj/cued.flac">
      <TEMPO Inizio="0.125" Bpm="128.00" Metro="4/4" Battito="1"/>
      <TEMPO Inizio="100.125" Bpm="127.00" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Drop" Type="0" Start="64.250" Num="0"/>
      <POSITION_MARK Name="" Type="0" Start="32.001" Num="3"/>
      <POSITION_MARK Name="Memory" Type="0" Start="1.5" Num="-1"/>
      <POSITION_MARK Name="Loop" Type="4" Start="96.000" End="103.500" Num="1"/>
      <POSITION_MARK Name="Bad" Type="0" Start="x" Num="2"/>
    </TRACK>
    <TRACK TrackID="14" Name="Streamed"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="2">
      <NODE Name="Sets" Type="0" Count="1">
        <NODE Name="2026" Type="0" Count="1">
          <NODE Name="Friday" Type="1" KeyType="0" Entries="3">
            <TRACK Key="11"/>
            <TRACK Key="999"/>
            <TRACK Key="13"/>
          </NODE>
        </NODE>
      </NODE>
      <NODE Name="Warm-up" Type="1" KeyType="1" Entries="2">
        <TRACK Key="file://localhost/C:/Music/a%20b.mp3"/>
        <TRACK Key="file://localhost/home/dj/cued.flac"/>
      </NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>
)";

TEST(CollectionXml, RekordboxSample) {
  TImportedLibrary lib;
  lib.FileName = "rekordbox.xml";
  std::string error;
  ASSERT_TRUE(ReadRekordboxXml(kRekordbox, lib, error)) << error;
  EXPECT_EQ(lib.Source, TLibrarySource::Rekordbox);
  EXPECT_EQ(lib.FileName, "rekordbox.xml");
  ASSERT_EQ(lib.Tracks.size(), 3u);
  const TImportedTrack& a = lib.Tracks[0];
  EXPECT_EQ(a.SourceId, "11");
  EXPECT_EQ(a.Path, "/Users/dj/Music/Bj\xC3\xB6rk/J\xC3\xB3ga+Remix & Edit.mp3");
  EXPECT_EQ(a.Title, "J\xC3\xB3ga & more");
  EXPECT_EQ(a.Artist, "Bj\xC3\xB6rk \"B\"");
  EXPECT_EQ(a.Album, "Homogenic");
  EXPECT_EQ(a.Key, "Am");
  EXPECT_DOUBLE_EQ(a.DurationSeconds, 305.0);
  EXPECT_DOUBLE_EQ(a.BPM, 96.0);
  EXPECT_DOUBLE_EQ(a.FirstBeatSeconds, -1.0);
  EXPECT_EQ(lib.Tracks[1].Path, "C:/Music/a b.mp3");
  EXPECT_DOUBLE_EQ(lib.Tracks[1].BPM, 0.0);

  const TImportedTrack& c = lib.Tracks[2];
  EXPECT_EQ(c.Path, "/home/dj/cued.flac");
  EXPECT_DOUBLE_EQ(c.BPM, 128.0);
  EXPECT_DOUBLE_EQ(c.FirstBeatSeconds, 0.125);  // the first TEMPO mark
  ASSERT_EQ(c.Cues.size(), 4u);
  struct TWant {
    TImportedCueKind Kind;
    int Slot;
    double Start, End;
    const char* Name;
  };
  const TWant want[] = {{TImportedCueKind::HotCue, 0, 64.25, -1.0, "Drop"},
                        {TImportedCueKind::HotCue, 3, 32.001, -1.0, ""},
                        {TImportedCueKind::Cue, -1, 1.5, -1.0, "Memory"},
                        {TImportedCueKind::Loop, 1, 96.0, 103.5, "Loop"}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.Cues[i].Kind, want[i].Kind);
    EXPECT_EQ(c.Cues[i].Slot, want[i].Slot);
    EXPECT_DOUBLE_EQ(c.Cues[i].StartSeconds, want[i].Start);
    EXPECT_DOUBLE_EQ(c.Cues[i].EndSeconds, want[i].End);
    EXPECT_EQ(c.Cues[i].Name, want[i].Name);
  }

  ASSERT_EQ(lib.Playlists.size(), 2u);  // ROOT's children
  const TImportedPlaylist& sets = lib.Playlists[0];
  EXPECT_EQ(sets.Name, "Sets");
  EXPECT_TRUE(sets.IsFolder);
  ASSERT_EQ(sets.Children.size(), 1u);
  ASSERT_EQ(sets.Children[0].Children.size(), 1u);
  const TImportedPlaylist& friday = sets.Children[0].Children[0];
  EXPECT_EQ(friday.Name, "Friday");
  EXPECT_FALSE(friday.IsFolder);
  EXPECT_EQ(Paths(lib, friday), (std::vector<std::string>{a.Path, c.Path}));
  const TImportedPlaylist* warm = FindList(lib.Playlists, "Warm-up");
  ASSERT_NE(warm, nullptr);
  EXPECT_EQ(Paths(lib, *warm), (std::vector<std::string>{"C:/Music/a b.mp3", c.Path}));

  EXPECT_TRUE(AnyWarningHas(lib, "999")) << "a missing track is a warning";
  EXPECT_TRUE(AnyWarningHas(lib, "line 26:")) << "the warning names the line of the reference";
  EXPECT_TRUE(AnyWarningHas(lib, "track 14 skipped"));
  EXPECT_TRUE(AnyWarningHas(lib, "Start"));
}

// Traktor: a Mac volume and a Windows volume, hot cues 0 and 2, a memory cue,
// a grid marker (the first beat), a loop of LEN ms, MUSICAL_KEY and INFO KEY,
// $ROOT with a folder in a folder, a smart list, a track in two playlists
// and a PRIMARYKEY naming nothing in the collection.
const char* const kTraktor = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><HEAD COMPANY="www.native-instruments.com" PROGRAM="Traktor"></HEAD>
<MUSICFOLDERS></MUSICFOLDERS>
<COLLECTION ENTRIES="3">
<ENTRY MODIFIED_DATE="2026/1/2" TITLE="Caf&#233; Night" ARTIST="DJ &amp; Friends">
<LOCATION DIR="/:Users/:dj/:Music/:Caf&#233;/:" FILE="night 01.mp3" VOLUME="Macintosh HD" VOLUMEID="Macintosh HD"></LOCATION>
<ALBUM TRACK="1" TITLE="Nights"></ALBUM>
<INFO BITRATE="320000" GENRE="House" KEY="8A" PLAYTIME="301" PLAYTIME_FLOAT="300.5"></INFO>
<TEMPO BPM="124.000061" BPM_QUALITY="100.000000"></TEMPO>
<MUSICAL_KEY VALUE="21"></MUSICAL_KEY>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="212.5" LEN="0" REPEATS="-1" HOTCUE="-1"></CUE_V2>
<CUE_V2 NAME="n.n." DISPL_ORDER="0" TYPE="0" START="30500.25" LEN="0" REPEATS="-1" HOTCUE="0"></CUE_V2>
<CUE_V2 NAME="Break" DISPL_ORDER="0" TYPE="0" START="60000" LEN="0" REPEATS="-1" HOTCUE="2"></CUE_V2>
<CUE_V2 NAME="Memory" DISPL_ORDER="0" TYPE="0" START="1000" LEN="0" REPEATS="-1" HOTCUE="-1"></CUE_V2>
<CUE_V2 NAME="Roll" DISPL_ORDER="0" TYPE="5" START="90000" LEN="7500" REPEATS="-1" HOTCUE="4"></CUE_V2>
</ENTRY>
<ENTRY TITLE="Win"><LOCATION DIR="/:Music/:Techno/:" FILE="b.wav" VOLUME="C:" VOLUMEID="abc"></LOCATION>
<MUSICAL_KEY VALUE="2"></MUSICAL_KEY></ENTRY>
<ENTRY TITLE="No location"><INFO PLAYTIME="10"></INFO></ENTRY>
</COLLECTION>
<SETS ENTRIES="0"></SETS>
<PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="3">
<NODE TYPE="FOLDER" NAME="Gigs"><SUBNODES COUNT="1">
<NODE TYPE="FOLDER" NAME="Club"><SUBNODES COUNT="1">
<NODE TYPE="PLAYLIST" NAME="Opening"><PLAYLIST ENTRIES="3" TYPE="LIST" UUID="1">
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="C:/:Music/:Techno/:b.wav"></PRIMARYKEY></ENTRY>
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:dj/:Gone/:x.mp3"></PRIMARYKEY></ENTRY>
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:dj/:Music/:Caf&#233;/:night 01.mp3"></PRIMARYKEY></ENTRY>
</PLAYLIST></NODE></SUBNODES></NODE></SUBNODES></NODE>
<NODE TYPE="PLAYLIST" NAME="Best"><PLAYLIST ENTRIES="1" TYPE="LIST" UUID="2">
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Macintosh HD/:Users/:dj/:Music/:Caf&#233;/:night 01.mp3"></PRIMARYKEY></ENTRY>
</PLAYLIST></NODE>
<NODE TYPE="SMARTLIST" NAME="Recent"><SMARTLIST UUID="3"><SEARCH_EXPRESSION VERSION="1" QUERY="$IMPORTDATE"></SEARCH_EXPRESSION></SMARTLIST></NODE>
</SUBNODES></NODE></PLAYLISTS>
</NML>
)";

TEST(CollectionXml, TraktorSample) {
  TImportedLibrary lib;
  std::string error;
  ASSERT_TRUE(ReadTraktorNml(kTraktor, lib, error)) << error;
  EXPECT_EQ(lib.Source, TLibrarySource::Traktor);
  ASSERT_EQ(lib.Tracks.size(), 2u);
  const TImportedTrack& a = lib.Tracks[0];
  EXPECT_EQ(a.Path, "/Users/dj/Music/Caf\xC3\xA9/night 01.mp3");
  EXPECT_EQ(a.Title, "Caf\xC3\xA9 Night");
  EXPECT_EQ(a.Artist, "DJ & Friends");
  EXPECT_EQ(a.Album, "Nights");
  EXPECT_EQ(a.Genre, "House");
  EXPECT_EQ(a.Key, "8A") << "the key as Traktor writes it wins over MUSICAL_KEY";
  EXPECT_DOUBLE_EQ(a.DurationSeconds, 300.5);
  EXPECT_DOUBLE_EQ(a.BPM, 124.000061);
  EXPECT_DOUBLE_EQ(a.FirstBeatSeconds, 0.2125);
  ASSERT_EQ(a.Cues.size(), 4u);
  EXPECT_EQ(a.Cues[0].Kind, TImportedCueKind::HotCue);
  EXPECT_EQ(a.Cues[0].Slot, 0);
  EXPECT_DOUBLE_EQ(a.Cues[0].StartSeconds, 30.50025);
  EXPECT_EQ(a.Cues[0].Name, "");
  EXPECT_EQ(a.Cues[1].Slot, 2);
  EXPECT_EQ(a.Cues[1].Name, "Break");
  EXPECT_EQ(a.Cues[2].Kind, TImportedCueKind::Cue);
  EXPECT_DOUBLE_EQ(a.Cues[2].StartSeconds, 1.0);
  EXPECT_EQ(a.Cues[3].Kind, TImportedCueKind::Loop);
  EXPECT_EQ(a.Cues[3].Slot, 4);
  EXPECT_DOUBLE_EQ(a.Cues[3].StartSeconds, 90.0);
  EXPECT_DOUBLE_EQ(a.Cues[3].EndSeconds, 97.5);
  EXPECT_EQ(lib.Tracks[1].Path, "C:/Music/Techno/b.wav");
  EXPECT_EQ(lib.Tracks[1].Key, "D") << "MUSICAL_KEY 2";

  ASSERT_EQ(lib.Playlists.size(), 2u) << "$ROOT's children; the smart list is left out";
  const TImportedPlaylist& gigs = lib.Playlists[0];
  EXPECT_TRUE(gigs.IsFolder);
  ASSERT_EQ(gigs.Children.size(), 1u);
  EXPECT_EQ(gigs.Children[0].Name, "Club");
  ASSERT_EQ(gigs.Children[0].Children.size(), 1u);
  const TImportedPlaylist& opening = gigs.Children[0].Children[0];
  EXPECT_EQ(Paths(lib, opening), (std::vector<std::string>{"C:/Music/Techno/b.wav", a.Path}));
  EXPECT_EQ(Paths(lib, lib.Playlists[1]), (std::vector<std::string>{a.Path}));
  EXPECT_TRUE(AnyWarningHas(lib, "Gone/:x.mp3"));
  EXPECT_TRUE(AnyWarningHas(lib, "No location"));
}

// iTunes: the built-in lists (Library, Music), a folder holding a playlist,
// a track in two playlists, a stream without a file and a missing track id.
const char* const kITunes = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Major Version</key><integer>1</integer>
	<key>Application Version</key><string>1.4.5</string>
	<key>Show Content Ratings</key><true/>
	<key>Music Folder</key><string>file:///Users/dj/Music/</string>
	<key>Tracks</key>
	<dict>
		<key>201</key>
		<dict>
			<key>Track ID</key><integer>201</integer>
			<key>Name</key><string>Na&#239;ve &lt;Dub&gt;</string>
			<key>Artist</key><string><![CDATA[A & B]]></string>
			<key>Album</key><string>LP</string>
			<key>Genre</key><string>Dub</string>
			<key>Total Time</key><integer>215500</integer>
			<key>BPM</key><integer>140</integer>
			<key>Date Added</key><date>2020-01-01T10:00:00Z</date>
			<key>Location</key><string>file:///Users/dj/Music/Na%C3%AFve%20Dub.m4a</string>
		</dict>
		<key>202</key>
		<dict>
			<key>Track ID</key><integer>202</integer>
			<key>Name</key><string>Win</string>
			<key>Location</key><string>file://localhost/C:/Users/dj/Music/w.mp3</string>
		</dict>
		<key>203</key>
		<dict>
			<key>Track ID</key><integer>203</integer>
			<key>Name</key><string>Radio</string>
			<key>Track Type</key><string>URL</string>
			<key>Location</key><string>http://radio.example/stream</string>
		</dict>
	</dict>
	<key>Playlists</key>
	<array>
		<dict><key>Name</key><string>Library</string><key>Master</key><true/><key>Playlist ID</key><integer>1</integer>
			<key>Playlist Items</key><array><dict><key>Track ID</key><integer>201</integer></dict></array></dict>
		<dict><key>Name</key><string>Music</string><key>Distinguished Kind</key><integer>4</integer><key>Music</key><true/>
			<key>Playlist Items</key><array><dict><key>Track ID</key><integer>202</integer></dict></array></dict>
		<dict><key>Name</key><string>DJ</string><key>Folder</key><true/><key>Playlist Persistent ID</key><string>F1</string></dict>
		<dict><key>Name</key><string>Peak</string><key>Playlist Persistent ID</key><string>P1</string>
			<key>Parent Persistent ID</key><string>F1</string>
			<key>Playlist Items</key><array>
				<dict><key>Track ID</key><integer>202</integer></dict>
				<dict><key>Track ID</key><integer>777</integer></dict>
				<dict><key>Track ID</key><integer>201</integer></dict>
			</array></dict>
		<dict><key>Name</key><string>Chill</string><key>Playlist Persistent ID</key><string>P2</string>
			<key>Playlist Items</key><array><dict><key>Track ID</key><integer>201</integer></dict></array></dict>
	</array>
</dict>
</plist>
)";

TEST(CollectionXml, ITunesSample) {
  TImportedLibrary lib;
  std::string error;
  ASSERT_TRUE(ReadITunesXml(kITunes, lib, error)) << error;
  EXPECT_EQ(lib.Source, TLibrarySource::ITunes);
  ASSERT_EQ(lib.Tracks.size(), 2u);
  const TImportedTrack& a = lib.Tracks[0];
  EXPECT_EQ(a.SourceId, "201");
  EXPECT_EQ(a.Path, "/Users/dj/Music/Na\xC3\xAFve Dub.m4a");
  EXPECT_EQ(a.Title, "Na\xC3\xAFve <Dub>");
  EXPECT_EQ(a.Artist, "A & B");
  EXPECT_EQ(a.Genre, "Dub");
  EXPECT_DOUBLE_EQ(a.DurationSeconds, 215.5);
  EXPECT_DOUBLE_EQ(a.BPM, 140.0);
  EXPECT_EQ(lib.Tracks[1].Path, "C:/Users/dj/Music/w.mp3");

  ASSERT_EQ(lib.Playlists.size(), 2u) << "Library and Music are the program's own lists";
  const TImportedPlaylist& dj = lib.Playlists[0];
  EXPECT_EQ(dj.Name, "DJ");
  EXPECT_TRUE(dj.IsFolder);
  ASSERT_EQ(dj.Children.size(), 1u);
  EXPECT_EQ(dj.Children[0].Name, "Peak");
  EXPECT_EQ(Paths(lib, dj.Children[0]), (std::vector<std::string>{lib.Tracks[1].Path, a.Path}));
  EXPECT_EQ(Paths(lib, lib.Playlists[1]), (std::vector<std::string>{a.Path}));
  EXPECT_TRUE(AnyWarningHas(lib, "777"));
  EXPECT_TRUE(AnyWarningHas(lib, "Radio"));
}

// Damaged documents: each reader refuses them with "line N: ..." and leaves
// the library empty.
TEST(CollectionXml, DamagedDocumentsFailWithTheLine) {
  std::string deep = "<?xml version=\"1.0\"?>\n<DJ_PLAYLISTS>\n";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n"
      "<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&lol3;\"/></COLLECTION></DJ_PLAYLISTS>\n";
  std::string manyLists = "<DJ_PLAYLISTS>\n<PLAYLISTS>\n";
  for (size_t i = 0; i <= kMaxImportedPlaylists; ++i) manyLists += "<NODE Type=\"0\" Name=\"f\"/>";
  manyLists += "\n</PLAYLISTS></DJ_PLAYLISTS>";
  const std::string rb = kRekordbox;
  const std::string nml = kTraktor;
  const std::string itunes = kITunes;
  struct TCase {
    const char* What;
    TReader Read;
    std::string Bytes;
    int Line;  // 0: any line
  };
  const std::vector<TCase> cases = {
      {"rekordbox cut in half", ReadRekordboxXml, rb.substr(0, rb.size() / 2), 0},
      {"Traktor cut in half", ReadTraktorNml, nml.substr(0, nml.size() / 2), 0},
      {"iTunes cut in half", ReadITunesXml, itunes.substr(0, itunes.size() / 2), 0},
      {"rekordbox cut inside a tag", ReadRekordboxXml, rb.substr(0, rb.find("Location=") + 12), 0},
      {"mismatched tag", ReadRekordboxXml, "<DJ_PLAYLISTS>\n<COLLECTION>\n</PLAYLISTS>\n</DJ_PLAYLISTS>", 3},
      {"mismatched plist tag", ReadITunesXml, "<plist>\n<dict>\n<key>a</string>\n</dict></plist>", 3},
      {"not UTF-8", ReadTraktorNml,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NML>\n<COLLECTION>\xE9t\xE9</COLLECTION></NML>", 3},
      {"unsupported encoding", ReadRekordboxXml, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><DJ_PLAYLISTS/>", 1},
      {"odd UTF-16", ReadRekordboxXml, std::string("\xFF\xFE<\0D\0J", 7), 1},
      {"deep nesting", ReadRekordboxXml, deep, 3},
      {"entity bomb", ReadRekordboxXml, bomb, 7},
      {"too many playlists", ReadRekordboxXml, manyLists, 3},
      {"unknown entity", ReadTraktorNml, "<NML>\n<COLLECTION>&nbsp;</COLLECTION></NML>", 2},
      {"NUL character reference", ReadRekordboxXml, "<DJ_PLAYLISTS Name=\"&#0;\"/>", 1},
      {"two roots", ReadITunesXml, "<plist><dict/></plist>\n<plist/>", 2},
      {"empty", ReadITunesXml, "", 1},
      {"no root", ReadTraktorNml, "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", 3},
      {"another format", ReadTraktorNml, kRekordbox, 2},
      {"another format", ReadITunesXml, kTraktor, 2},
      {"another format", ReadRekordboxXml, kITunes, 3},
      {"plist text in a dict", ReadITunesXml, "<plist><dict>\n<key>a</key>x<string/></dict></plist>", 2},
      {"duplicate attribute", ReadRekordboxXml, "<DJ_PLAYLISTS>\n<COLLECTION a='1' a='2'/></DJ_PLAYLISTS>", 2},
      {"unquoted attribute", ReadTraktorNml, "<NML>\n\n<COLLECTION ENTRIES=3/></NML>", 3},
  };
  const std::regex lineMessage("^line [0-9]+: .+");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TImportedLibrary lib;
    lib.Tracks.emplace_back();  // what was there before is gone too
    std::string error;
    EXPECT_FALSE(c.Read(c.Bytes, lib, error));
    EXPECT_TRUE(std::regex_match(error, lineMessage)) << error;
    if (c.Line > 0) {
      EXPECT_EQ(error.rfind("line " + std::to_string(c.Line) + ":", 0), 0u) << error;
    }
    EXPECT_TRUE(lib.Tracks.empty());
    EXPECT_TRUE(lib.Playlists.empty());
    EXPECT_TRUE(lib.Warnings.empty());
  }
}

// The reader's own cases: references, CDATA, comments, either quote, line
// breaks in attributes, and the encodings it converts.
TEST(CollectionXml, XmlReaderDecodesTextAndEncodings) {
  auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
      if (c == '\x01') {  // stands for U+00E9
        out += bigEndian ? std::string("\0\xE9", 2) : std::string("\xE9\0", 2);
      } else {
        out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
      }
    }
    return out;
  };
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Attribute;  // of <r a=...>
    std::string Text;       // the text inside <r>
  };
  const std::vector<TCase> cases = {
      {"references", "<r a=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x20AC;\">&#233;&amp;</r>", "<&>\"'AB\xE2\x82\xAC",
       "\xC3\xA9&"},
      {"single quotes", "<r a='say \"hi\"'>x</r>", "say \"hi\"", "x"},
      {"CDATA and comments", "<?xml version=\"1.0\"?><!-- c --><r a=\"\">a<!-- <x> -->b<![CDATA[<&>]]></r>", "", "a"},
      {"line breaks", "<r a=\"1\n2\t3&#10;4\">l1\r\nl2</r>", "1 2 3\n4", "l1\nl2"},
      {"UTF-8 BOM", "\xEF\xBB\xBF<r a=\"\xC3\xA9\">t</r>", "\xC3\xA9", "t"},
      {"UTF-16 LE", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"\x01\">t</r>", false), "\xC3\xA9", "t"},
      {"UTF-16 BE", utf16("<r a=\"x\">\x01</r>", true), "x", "\xC3\xA9"},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\">\xFC</r>", "\xC3\xA9", "\xC3\xBC"},
      {"Windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r a=\"\x80\">x</r>", "\xE2\x82\xAC", "x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXmlReader xml(c.Bytes);
    ASSERT_EQ(xml.Next(), TXmlReader::TToken::StartElement) << xml.Error();
    EXPECT_EQ(xml.Name(), "r");
    EXPECT_EQ(xml.Attribute("a"), c.Attribute);
    ASSERT_EQ(xml.Next(), TXmlReader::TToken::Text) << xml.Error();
    EXPECT_EQ(xml.Text(), c.Text);
    TXmlReader::TToken t;
    while ((t = xml.Next()) != TXmlReader::TToken::End) ASSERT_NE(t, TXmlReader::TToken::Error) << xml.Error();
  }
  // Line numbers of tokens, and an empty element giving start and end.
  TXmlReader xml("<a>\n\n<b x='1'/>\n</a>");
  ASSERT_EQ(xml.Next(), TXmlReader::TToken::StartElement);
  ASSERT_EQ(xml.Next(), TXmlReader::TToken::Text);
  ASSERT_EQ(xml.Next(), TXmlReader::TToken::StartElement);
  EXPECT_EQ(xml.Line(), 3);
  EXPECT_EQ(xml.Depth(), 2);
  ASSERT_EQ(xml.Next(), TXmlReader::TToken::EndElement);
  EXPECT_EQ(xml.Name(), "b");
  EXPECT_EQ(xml.Depth(), 1);
}

TEST(CollectionXml, FileUrls) {
  struct TCase {
    const char* Url;
    bool Ok;
    const char* Path;
  };
  const TCase cases[] = {
      {"file://localhost/Users/dj/a%20b.mp3", true, "/Users/dj/a b.mp3"},
      {"file:///home/dj/x+y.mp3", true, "/home/dj/x+y.mp3"},
      {"file://localhost/C:/Music/%E6%97%A5%E6%9C%AC.mp3", true, "C:/Music/\xE6\x97\xA5\xE6\x9C\xAC.mp3"},
      {"file:///D:/a.wav", true, "D:/a.wav"},
      {"file://server/share/a.mp3", true, "//server/share/a.mp3"},
      {"file://C:/a%20b.mp3", true, "C:/a b.mp3"},
      {"file:/home/a.mp3", true, "/home/a.mp3"},
      {"file:home/a.mp3", false, ""},
      {"file:lo//calhost/C:/x.mp3", false, ""},
      {"file:///m%3A/x.mp3", true, "/m:/x.mp3"},
      {"file://localhost/m:/x.mp3", true, "m:/x.mp3"},
      {"/plain/path 100%.mp3", true, "/plain/path 100%.mp3"},
      {"C:\\Music\\a.mp3", true, "C:\\Music\\a.mp3"},
      {"file://localhost/a%2", false, ""},
      {"file://localhost/a%zz", false, ""},
      {"file://localhost/a%00b", false, ""},
      {"http://example.com/a.mp3", false, ""},
      {"relative/a.mp3", false, ""},
      {"", false, ""},
      {"file://localhost/", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    std::string path;
    EXPECT_EQ(FileUrlToPath(c.Url, path), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(path, c.Path);
      if (c.Path[0] == '/' || c.Path[1] == ':') {
        std::string back;
        EXPECT_TRUE(FileUrlToPath(PathToFileUrl(path), back));
        EXPECT_EQ(back, path);
      }
    }
  }
}

void ExpectSameLibrary(const TImportedLibrary& a, const TImportedLibrary& b) {
  ASSERT_EQ(a.Tracks.size(), b.Tracks.size());
  for (size_t i = 0; i < a.Tracks.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    const TImportedTrack& x = a.Tracks[i];
    const TImportedTrack& y = b.Tracks[i];
    EXPECT_EQ(x.Path, y.Path);
    EXPECT_EQ(x.Title, y.Title);
    EXPECT_EQ(x.Artist, y.Artist);
    EXPECT_EQ(x.Album, y.Album);
    EXPECT_EQ(x.Genre, y.Genre);
    EXPECT_EQ(x.Key, y.Key);
    EXPECT_NEAR(x.DurationSeconds, y.DurationSeconds, 0.5);
    EXPECT_NEAR(x.BPM, y.BPM, 0.005);
    EXPECT_NEAR(x.FirstBeatSeconds, y.FirstBeatSeconds, 0.0005);
    ASSERT_EQ(x.Cues.size(), y.Cues.size());
    for (size_t k = 0; k < x.Cues.size(); ++k) {
      SCOPED_TRACE("cue " + std::to_string(k));
      EXPECT_EQ(x.Cues[k].Kind, y.Cues[k].Kind);
      EXPECT_EQ(x.Cues[k].Slot, y.Cues[k].Slot);
      EXPECT_NEAR(x.Cues[k].StartSeconds, y.Cues[k].StartSeconds, 0.0005);
      EXPECT_NEAR(x.Cues[k].EndSeconds, y.Cues[k].EndSeconds, 0.0005);
      EXPECT_EQ(x.Cues[k].Name, y.Cues[k].Name);
    }
  }
  std::vector<std::pair<const TImportedPlaylist*, const TImportedPlaylist*>> todo;
  ASSERT_EQ(a.Playlists.size(), b.Playlists.size());
  for (size_t i = 0; i < a.Playlists.size(); ++i) todo.emplace_back(&a.Playlists[i], &b.Playlists[i]);
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    SCOPED_TRACE(x->Name);
    EXPECT_EQ(x->Name, y->Name);
    EXPECT_EQ(x->IsFolder, y->IsFolder);
    EXPECT_EQ(x->Tracks, y->Tracks);
    ASSERT_EQ(x->Children.size(), y->Children.size());
    for (size_t i = 0; i < x->Children.size(); ++i) todo.emplace_back(&x->Children[i], &y->Children[i]);
  }
}

TEST(CollectionXml, WrittenRekordboxXmlReadsBackTheSame) {
  TImportedLibrary lib;
  TImportedTrack t;
  t.Path = "/home/dj/M\xC3\xBAsica/50% off & #1 \"hits\"+more 'x' <y>.mp3";
  t.Title = "Line\nbreak\tand <tags> & \"quotes\" 'apos'";
  t.Artist = "\xE6\x97\xA5\xE6\x9C\xAC";
  t.Album = "A";
  t.Genre = "Techno";
  t.Key = "11B";
  t.DurationSeconds = 421.0;
  t.BPM = 127.99;
  t.FirstBeatSeconds = 0.021;
  t.Cues = {{TImportedCueKind::HotCue, 0, 12.345, -1.0, "Intro"},
            {TImportedCueKind::HotCue, 7, 200.001, -1.0, ""},
            {TImportedCueKind::Cue, -1, 0.5, -1.0, "Memory"},
            {TImportedCueKind::Loop, 2, 64.0, 71.499, "Loop"},
            {TImportedCueKind::Loop, -1, 80.0, 81.0, ""}};
  lib.Tracks.push_back(t);
  TImportedTrack w;
  w.Path = "C:/Users/dj/Music/w.mp3";
  w.Title = "Windows";
  lib.Tracks.push_back(w);
  TImportedPlaylist friday{"Friday", false, {1, 0, 1}, {}};
  TImportedPlaylist inner{"2026 & later", true, {}, {friday}};
  TImportedPlaylist outer{"Sets", true, {}, {inner, TImportedPlaylist{"Empty", false, {}, {}}}};
  lib.Playlists = {outer, TImportedPlaylist{"Solo", false, {0}, {}}};

  const std::string xml = WriteRekordboxXml(lib);
  EXPECT_NE(xml.find("<PRODUCT Name=\"Zonda\""), std::string::npos);
  EXPECT_NE(xml.find("AverageBpm=\"127.99\""), std::string::npos);
  EXPECT_NE(xml.find("Location=\"file://localhost/home/dj/M%C3%BAsica/50%25%20off%20%26%20%231"), std::string::npos);
  EXPECT_NE(xml.find("Metro=\"4/4\" Battito=\"1\""), std::string::npos);
  TImportedLibrary back;
  std::string error;
  ASSERT_TRUE(ReadRekordboxXml(xml, back, error)) << error << "\n" << xml;
  EXPECT_TRUE(back.Warnings.empty());
  ExpectSameLibrary(lib, back);

  // A read collection written and read again is the same too.
  TImportedLibrary sample;
  ASSERT_TRUE(ReadRekordboxXml(kRekordbox, sample, error)) << error;
  TImportedLibrary again;
  ASSERT_TRUE(ReadRekordboxXml(WriteRekordboxXml(sample), again, error)) << error;
  ExpectSameLibrary(sample, again);
}

}  // namespace
}  // namespace zonda
