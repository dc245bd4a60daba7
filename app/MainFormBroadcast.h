#pragma once
// The broadcast's settings from the configuration, and a track's title for
// the stream's "now playing".
#include <string>

#include "broadcast/Broadcaster.h"
#include "lists/tags/TagFields.h"

namespace zonda {

struct TConfigValues;

TBroadcastSettings BroadcastSettingsOf(const TConfigValues& config);
// "Artist – Title" from the tags, the title alone, or else displayName.
std::string StreamTitleOf(const TTagFields& tags, const std::string& displayName);

}  // namespace zonda
