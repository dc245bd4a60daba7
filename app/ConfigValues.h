#pragma once
// TConfigValues: every stored setting of the program, with its default, as
// the configuration dialog holds them (selector positions, check boxes, the
// assigned knobs and buttons, the effect slots, skin and language).
//
// Read once at start-up, in the store's order, each missing value being
// created with its default; written back by SaveConfiguration at exit. The
// program applies each value through its handler (TZondaApp::ApplySetting*),
// which carries it into the engine and the actions.
//
//   TConfigValues cfg;
//   cfg.Read(reg);             // start-up
//   ... handlers change cfg
//   cfg.Write(reg, listIndex); // SaveConfiguration steps 2 to 7
//
// Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "analysis/BeatGrid.h"

namespace zonda {

class TRegQZ;

struct TConfigValues {
  int32_t PitchRange = 3;          // selector 1..4 -> 4, 8, 16, 24 %
  int32_t BendRange = 2;           // percent of the jog bend
  int32_t AutoDjMixingTime = 100;  // tenths of a second
  int32_t CutoffFilterMode = 0;    // -1 LP, 0 LP+HP, 1 HP
  int32_t CrossFaderCurve = 50;    // 40..120
  bool Random = false;
  bool KeyLockNew = true;
  bool ShowHints = true;
  bool DisplayStdWave = true;
  bool DisplayColourWave = false;  // the beat displays' waveform coloured by bass, mids and highs
  bool AlternateCueLogic1 = false;
  bool AlternateCueLogic2 = false;
  bool AutoBeatMatch = true;
  // The Auto-DJ's random pick takes a song whose key mixes with the playing deck's when the list has one.
  bool PreferKeysThatMix = false;
  bool RememberSongSettings = true;
  bool ResetDeckAfterLoad = true;
  bool ReloopAfterExitLoop = false;
  bool AutoSnapLoopToBeat = true;
  bool AutoSelectAnalogInputAType = true;
  bool CrossFaderCutMode = false;
  std::array<std::string, 4> AssignKnob{"decka_fx_mix1", "decka_fx_mix2", "deckb_fx_mix1", "deckb_fx_mix2"};
  std::array<std::string, 4> AssignButt{"decka_fx_on1", "decka_fx_on2", "deckb_fx_on1", "deckb_fx_on2"};
  std::array<std::string, 8> PluginFileName{"-", "-", "-", "-", "-", "-", "-", "-"};  // slots 1..8
  int32_t SkinNumber = -1;         // -1: the default skin
  int32_t LangNumber = 0;
  bool AutoDj = false;
  // The MIDI ports ("<api>:<port>"); empty: the controller's own when present.
  std::string MidiInputPort, MidiOutputPort;
  // Sound quality: the key lock engine (0 the splice, built in; 1
  // Rubber Band R3; 2 Rubber Band R2) and the converter of sources not at
  // 44.1 kHz (0 built in; 1 libsoxr). Out-of-range values read as 0.
  int32_t KeyLockEngine = 0;
  int32_t SampleRateConverter = 0;
  // Recording: the format the REC button's save dialog offers first (0 WAV,
  // 1 FLAC, 2 Ogg Vorbis, 3 Opus, 4 MP3; others read as 0), each format's
  // quality (FLAC level 0-8, Vorbis quality 0-10, Opus 16-510 and MP3 32-320
  // kbit/s; out of range reads as the default) and the artist tag.
  int32_t RecordFormat = 0;
  int32_t RecordFlacLevel = 5;
  int32_t RecordVorbisQuality = 6;
  int32_t RecordOpusBitrate = 160;
  int32_t RecordMp3Bitrate = 320;
  std::string RecordArtist;
  // Tempo: where the decks' tempo and beats come from (0 the whole track's
  // beat grid, 1 the per-chunk analysis; others read as 0), the range a grid's
  // tempo is folded into ("auto" or "LO-HI" as ParseBpmRange reads it; an
  // unreadable one reads as "auto"), and whether every SYNC press holds the
  // sync (the deck keeps following the other deck).
  int32_t TempoSource = 0;
  std::string BpmRange = "auto";
  bool KeepSync = false;
  // How keys are written on the decks and in the lists: 0 musical names
  // ("Am", "F#"), 1 the circle of fifths ("8A"); others read as 0.
  int32_t KeyNotation = 0;

  // The live broadcast: server (protocol 0 Icecast, 1 Shoutcast), login, the
  // stream's directory entries, format (0 MP3, 1 Ogg Vorbis, 2 Opus) and bit
  // rate in kbit/s. The password lives only here, in the settings file, which
  // the store keeps readable by its owner alone.
  int32_t BroadcastProtocol = 0;
  std::string BroadcastHost = "localhost";
  int32_t BroadcastPort = 8000;
  std::string BroadcastMount = "/zonda";
  std::string BroadcastUser = "source";
  std::string BroadcastPassword;
  std::string BroadcastName = "Zonda";
  std::string BroadcastGenre;
  std::string BroadcastDescription;
  int32_t BroadcastFormat = 0;
  int32_t BroadcastBitrate = 128;

  // Reads every key in the store's order (missing ones are created).
  void Read(TRegQZ& reg);
  // SaveConfiguration's writes: "LastListSelected", the versions, then every key.
  void Write(TRegQZ& reg, int32_t lastListSelected) const;

  // The pitch range in permyriad for a selector position: 400, 800, 1600,
  // 2400 for 1..4, 100 for any other.
  static int32_t PitchRangePermyriad(int32_t position);
  // The cue logic both decks use: 1 or 2 for the ticked box, 0 for neither.

  int32_t CueLogic() const { return AlternateCueLogic1 ? 1 : (AlternateCueLogic2 ? 2 : 0); }
  // The cut-off knob's neutral value for a filter mode: 63, 0 or -64.
  static int32_t NeutralCutoff(int32_t mode) { return mode < 0 ? 63 : (mode > 0 ? -64 : 0); }
  // Whether the decks take their tempo from the beat grid.
  bool UseGrid() const { return TempoSource == 0; }
  // BpmRange as a range (Auto when it does not read).
  TBpmRange GridRange() const;
};

}  // namespace zonda
