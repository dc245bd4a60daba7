#include "app/ConfigValues.h"

#include "app/RegQZ.h"

namespace zonda {
namespace {
constexpr const char* kLetters[4] = {"A", "B", "C", "D"};
}

void TConfigValues::Read(TRegQZ& reg) {
  const TConfigValues d;  // defaults
  PitchRange = reg.ReadInteger("PitchRange", d.PitchRange);
  BendRange = reg.ReadInteger("BendRange", d.BendRange);
  AutoDjMixingTime = reg.ReadInteger("AutoDjMixingTime", d.AutoDjMixingTime);
  CutoffFilterMode = reg.ReadInteger("CutoffFilterMode", d.CutoffFilterMode);
  CrossFaderCurve = reg.ReadInteger("CrossFaderCurve", d.CrossFaderCurve);
  Random = reg.ReadBool("Random", d.Random);
  KeyLockNew = reg.ReadBool("KeyLockNew", d.KeyLockNew);
  ShowHints = reg.ReadBool("ShowHints", d.ShowHints);
  DisplayStdWave = reg.ReadBool("DisplayStdWave", d.DisplayStdWave);
  DisplayColourWave = reg.ReadBool("DisplayColourWave", d.DisplayColourWave);
  AlternateCueLogic1 = reg.ReadBool("AlternateCueLogic1", d.AlternateCueLogic1);
  AlternateCueLogic2 = reg.ReadBool("AlternateCueLogic2", d.AlternateCueLogic2);
  AutoBeatMatch = reg.ReadBool("AutoBeatMatch", d.AutoBeatMatch);
  PreferKeysThatMix = reg.ReadBool("PreferKeysThatMix", d.PreferKeysThatMix);
  RememberSongSettings = reg.ReadBool("RememberSongSettings", d.RememberSongSettings);
  ResetDeckAfterLoad = reg.ReadBool("ResetDeckAfterLoad", d.ResetDeckAfterLoad);
  ReloopAfterExitLoop = reg.ReadBool("ReloopAfterExitLoop", d.ReloopAfterExitLoop);
  AutoSnapLoopToBeat = reg.ReadBool("AutoSnapLoopToBeat", d.AutoSnapLoopToBeat);
  AutoSelectAnalogInputAType = reg.ReadBool("AutoSelectAnalogInputAType", d.AutoSelectAnalogInputAType);
  CrossFaderCutMode = reg.ReadBool("CrossFaderCutMode", d.CrossFaderCutMode);
  for (int i = 0; i < 4; ++i) {
    AssignKnob[i] = reg.ReadString(std::string("AssignKnob") + kLetters[i], d.AssignKnob[i]);
  }
  for (int i = 0; i < 4; ++i) {
    AssignButt[i] = reg.ReadString(std::string("AssignButt") + kLetters[i], d.AssignButt[i]);
  }
  for (int i = 0; i < 8; ++i) {
    PluginFileName[i] = reg.ReadString("PluginFileName" + std::to_string(i + 1), d.PluginFileName[i]);
  }
  SkinNumber = reg.ReadInteger("SkinNumber", d.SkinNumber);
  LangNumber = reg.ReadInteger("LangNumber", d.LangNumber);
  AutoDj = reg.ReadBool("AutoDj", d.AutoDj);
  MidiInputPort = reg.ReadString("MidiInputPort", d.MidiInputPort);
  MidiOutputPort = reg.ReadString("MidiOutputPort", d.MidiOutputPort);
  KeyLockEngine = reg.ReadInteger("KeyLockEngine", d.KeyLockEngine);
  if (KeyLockEngine < 0 || KeyLockEngine > 2) KeyLockEngine = d.KeyLockEngine;
  SampleRateConverter = reg.ReadInteger("SampleRateConverter", d.SampleRateConverter);
  if (SampleRateConverter < 0 || SampleRateConverter > 1) SampleRateConverter = d.SampleRateConverter;
  const auto readRanged = [&](const char* name, int32_t fallback, int32_t lo, int32_t hi) {
    const int32_t v = reg.ReadInteger(name, fallback);
    return v < lo || v > hi ? fallback : v;
  };
  RecordFormat = readRanged("RecordFormat", d.RecordFormat, 0, 4);
  RecordFlacLevel = readRanged("RecordFlacLevel", d.RecordFlacLevel, 0, 8);
  RecordVorbisQuality = readRanged("RecordVorbisQuality", d.RecordVorbisQuality, 0, 10);
  RecordOpusBitrate = readRanged("RecordOpusBitrate", d.RecordOpusBitrate, 16, 510);
  RecordMp3Bitrate = readRanged("RecordMp3Bitrate", d.RecordMp3Bitrate, 32, 320);
  RecordArtist = reg.ReadString("RecordArtist", d.RecordArtist);
  TempoSource = reg.ReadInteger("TempoSource", d.TempoSource);
  if (TempoSource < 0 || TempoSource > 1) TempoSource = d.TempoSource;
  BpmRange = reg.ReadString("BpmRange", d.BpmRange);
  TBpmRange range;
  if (!ParseBpmRange(BpmRange, range)) BpmRange = d.BpmRange;
  KeepSync = reg.ReadBool("KeepSync", d.KeepSync);
  KeyNotation = reg.ReadInteger("KeyNotation", d.KeyNotation);
  if (KeyNotation < 0 || KeyNotation > 1) KeyNotation = d.KeyNotation;
  BroadcastProtocol = reg.ReadInteger("BroadcastProtocol", d.BroadcastProtocol);
  if (BroadcastProtocol < 0 || BroadcastProtocol > 1) BroadcastProtocol = d.BroadcastProtocol;
  BroadcastHost = reg.ReadString("BroadcastHost", d.BroadcastHost);
  BroadcastPort = reg.ReadInteger("BroadcastPort", d.BroadcastPort);
  if (BroadcastPort < 1 || BroadcastPort > 65535) BroadcastPort = d.BroadcastPort;
  BroadcastMount = reg.ReadString("BroadcastMount", d.BroadcastMount);
  BroadcastUser = reg.ReadString("BroadcastUser", d.BroadcastUser);
  BroadcastPassword = reg.ReadString("BroadcastPassword", d.BroadcastPassword);
  BroadcastName = reg.ReadString("BroadcastName", d.BroadcastName);
  BroadcastGenre = reg.ReadString("BroadcastGenre", d.BroadcastGenre);
  BroadcastDescription = reg.ReadString("BroadcastDescription", d.BroadcastDescription);
  BroadcastFormat = reg.ReadInteger("BroadcastFormat", d.BroadcastFormat);
  if (BroadcastFormat < 0 || BroadcastFormat > 2) BroadcastFormat = d.BroadcastFormat;
  BroadcastBitrate = reg.ReadInteger("BroadcastBitrate", d.BroadcastBitrate);
  if (BroadcastBitrate < 32 || BroadcastBitrate > 320) BroadcastBitrate = d.BroadcastBitrate;
}

void TConfigValues::Write(TRegQZ& reg, int32_t lastListSelected) const {
  reg.WriteInteger("LastListSelected", lastListSelected);
  reg.WriteInteger("MajorVersion", 1);
  reg.WriteInteger("MinorVersion", 2);
  reg.WriteInteger("PitchRange", PitchRange);
  reg.WriteInteger("BendRange", BendRange);
  reg.WriteInteger("AutoDjMixingTime", AutoDjMixingTime);
  reg.WriteInteger("CrossFaderCurve", CrossFaderCurve);
  reg.WriteInteger("CutoffFilterMode", CutoffFilterMode);
  reg.WriteBool("Random", Random);
  reg.WriteBool("AutoDj", AutoDj);
  reg.WriteBool("KeyLockNew", KeyLockNew);
  reg.WriteBool("ShowHints", ShowHints);
  reg.WriteBool("DisplayStdWave", DisplayStdWave);
  reg.WriteBool("DisplayColourWave", DisplayColourWave);
  reg.WriteBool("AlternateCueLogic1", AlternateCueLogic1);
  reg.WriteBool("AlternateCueLogic2", AlternateCueLogic2);
  reg.WriteBool("AutoBeatMatch", AutoBeatMatch);
  reg.WriteBool("PreferKeysThatMix", PreferKeysThatMix);
  reg.WriteBool("RememberSongSettings", RememberSongSettings);
  reg.WriteBool("ResetDeckAfterLoad", ResetDeckAfterLoad);
  reg.WriteBool("ReloopAfterExitLoop", ReloopAfterExitLoop);
  reg.WriteBool("AutoSnapLoopToBeat", AutoSnapLoopToBeat);
  reg.WriteBool("AutoSelectAnalogInputAType", AutoSelectAnalogInputAType);
  reg.WriteBool("CrossFaderCutMode", CrossFaderCutMode);
  reg.WriteInteger("SkinNumber", SkinNumber);
  reg.WriteInteger("LangNumber", LangNumber);
  for (int i = 0; i < 4; ++i) reg.WriteString(std::string("AssignKnob") + kLetters[i], AssignKnob[i]);
  for (int i = 0; i < 4; ++i) reg.WriteString(std::string("AssignButt") + kLetters[i], AssignButt[i]);
  for (int i = 0; i < 8; ++i) reg.WriteString("PluginFileName" + std::to_string(i + 1), PluginFileName[i]);
  reg.WriteString("MidiInputPort", MidiInputPort);
  reg.WriteString("MidiOutputPort", MidiOutputPort);
  reg.WriteInteger("KeyLockEngine", KeyLockEngine);
  reg.WriteInteger("SampleRateConverter", SampleRateConverter);
  reg.WriteInteger("RecordFormat", RecordFormat);
  reg.WriteInteger("RecordFlacLevel", RecordFlacLevel);
  reg.WriteInteger("RecordVorbisQuality", RecordVorbisQuality);
  reg.WriteInteger("RecordOpusBitrate", RecordOpusBitrate);
  reg.WriteInteger("RecordMp3Bitrate", RecordMp3Bitrate);
  reg.WriteString("RecordArtist", RecordArtist);
  reg.WriteInteger("TempoSource", TempoSource);
  reg.WriteString("BpmRange", BpmRange);
  reg.WriteBool("KeepSync", KeepSync);
  reg.WriteInteger("KeyNotation", KeyNotation);
  reg.WriteInteger("BroadcastProtocol", BroadcastProtocol);
  reg.WriteString("BroadcastHost", BroadcastHost);
  reg.WriteInteger("BroadcastPort", BroadcastPort);
  reg.WriteString("BroadcastMount", BroadcastMount);
  reg.WriteString("BroadcastUser", BroadcastUser);
  reg.WriteString("BroadcastPassword", BroadcastPassword);
  reg.WriteString("BroadcastName", BroadcastName);
  reg.WriteString("BroadcastGenre", BroadcastGenre);
  reg.WriteString("BroadcastDescription", BroadcastDescription);
  reg.WriteInteger("BroadcastFormat", BroadcastFormat);
  reg.WriteInteger("BroadcastBitrate", BroadcastBitrate);
}

TBpmRange TConfigValues::GridRange() const {
  TBpmRange range;
  if (!ParseBpmRange(BpmRange, range)) range = {};
  return range;
}

int32_t TConfigValues::PitchRangePermyriad(int32_t position) {
  switch (position) {
    case 1: return 400;
    case 2: return 800;
    case 3: return 1600;
    case 4: return 2400;
    default: return 100;
  }
}

}  // namespace zonda
