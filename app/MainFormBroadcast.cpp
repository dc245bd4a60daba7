// The ON AIR broadcast button, its lamp and read-out, and the stream's "now
// playing". The button starts the broadcast with the configuration window's
// Broadcast page; the periodic update shows its state (lamp dark: off;
// blinking: connecting or waiting to retry; lit: live; fast blinking: a
// refused login or another error that is not retried) and sends the audible
// deck's "Artist – Title" whenever it changes (a load, a crossfade).
#include "app/MainFormBroadcast.h"

#include <QMessageBox>

#include "app/ConfigValues.h"
#include "app/MainForm.h"
#include "broadcast/Broadcaster.h"
#include "engine/Mixer.h"
#include "engine/SoundSource.h"
#include "lists/SongRows.h"
#include "skin/ButtonAction.h"
#include "skin/TextAction.h"

namespace zonda {

TBroadcastSettings BroadcastSettingsOf(const TConfigValues& c) {
  TBroadcastSettings s;
  s.protocol = c.BroadcastProtocol == 1 ? TBroadcastProtocol::Shoutcast : TBroadcastProtocol::Icecast;
  s.host = c.BroadcastHost;
  s.port = c.BroadcastPort;
  s.mount = c.BroadcastMount;
  s.user = c.BroadcastUser;
  s.password = c.BroadcastPassword;
  s.name = c.BroadcastName;
  s.genre = c.BroadcastGenre;
  s.description = c.BroadcastDescription;
  s.format = c.BroadcastFormat == 1 ? TBroadcastFormat::Vorbis
             : c.BroadcastFormat == 2 ? TBroadcastFormat::Opus
                                      : TBroadcastFormat::Mp3;
  s.bitrateKbps = c.BroadcastBitrate;
  return s;
}

std::string StreamTitleOf(const TTagFields& tags, const std::string& displayName) {
  if (!tags.Artist.empty() && !tags.Title.empty()) return tags.Artist + " \u2013 " + tags.Title;
  if (!tags.Title.empty()) return tags.Title;
  return displayName;
}

void TMainForm::broadcastClick() {
  TBroadcaster* cast = links_.Broadcaster;
  if (cast == nullptr || links_.Config == nullptr) return;
  if (cast->On()) {
    cast->Stop();
  } else {
    std::string error;
    if (!cast->Start(BroadcastSettingsOf(*links_.Config), &error)) {
      Text(state_.broadcastInfo).SetText("BROADCAST: " + error);
      QMessageBox::warning(this, "Zonda",
                           QString::fromStdString("The broadcast cannot start: " + error +
                                                  ".\nSee the Broadcast page of the configuration window."));
    }
  }
  BroadcastUpdate();
}

void TMainForm::BroadcastUpdate() {
  TBroadcaster* cast = links_.Broadcaster;
  if (cast == nullptr) return;
  const TBroadcastState state = cast->State();
  TButtonAction& button = Button(state_.broadcast);
  button.SetSelected(cast->On());
  switch (state) {
    case TBroadcastState::Off: button.SetLit(false); break;
    case TBroadcastState::Connecting: button.SetLit(state_.Blink); break;
    case TBroadcastState::Live: button.SetLit(true); break;
    case TBroadcastState::Error: button.SetLit(state_.Ticks % 6 < 3); break;
  }
  // Now playing: the playing deck the master hears more of.
  if (links_.Mixer != nullptr) {
    int audible = -1;
    double loudest = 0.0;
    for (int d = 0; d < 2; ++d) {
      const double gain = links_.Mixer->Channels[static_cast<size_t>(d)].Target.load();
      if (Deck(d).Playing.load() && !state_.Deck[d].NowPlaying.empty() && gain > loudest) {
        loudest = gain;
        audible = d;
      }
    }
    if (audible >= 0) cast->SetNowPlaying(state_.Deck[audible].NowPlaying);
  }
  std::string info;
  switch (state) {
    case TBroadcastState::Off: break;
    case TBroadcastState::Live: info = "ON AIR: " + cast->NowPlaying(); break;
    default: info = cast->StatusText(); break;
  }
  if (cast->DroppedFrames() > 0 && state == TBroadcastState::Live) {
    info += " (" + std::to_string(cast->DroppedFrames() / 441 * 10) + " ms dropped)";
  }
  TTextAction& text = Text(state_.broadcastInfo);
  if (text.Text() != info) text.SetText(info);
}

}  // namespace zonda
