#pragma once
// What an effect slot stores to reopen its plug-in at the next start: an
// identity that survives plug-ins being installed or removed.
//
//   native  the path of the .so ("/opt/zonda/effects/echo.so")
//   LADSPA  "*" + moniker + "|" + name   ("*ladspa:/usr/lib/ladspa/filter.so:1041|Simple Low Pass Filter")
//   LV2     "#" + URI + "|" + name       ("#http://example.org/delay|Delay")
//
// The name only serves to tell the user which effect is gone; it never
// contains "|" (replaced by "/"). The older forms "*N" and "#N" name entry N
// of the sorted list as it was when they were written: they are read as well
// as that allows, and the slot then stores the stable form.
//
// A LADSPA effect is found by its moniker, or failing that by its library's
// file name and unique ID (a library moved to another folder); an LV2 effect
// by its URI.
//
// Threads: any.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/EffectCatalog.h"

namespace zonda {

// kind '*' or '#'.
std::string MakeEffectIdent(char kind, const std::string& identity, const std::string& name);

// The list index `rest` (an identifier without its kind character) names, or -1.
int32_t FindLadspaEntry(const std::vector<TDxPluginData>& list, const std::string& rest);
int32_t FindLv2Entry(const std::vector<TVSTPluginData>& list, const std::string& rest);

// True for "*N" and "#N", the forms that name a list position.
bool IsPositionalEffectIdent(const std::string& ident);

// How to name the effect of an identifier to the user: the stored name, a
// native plug-in's file name, or the identity itself.
std::string EffectNameOfIdent(const std::string& ident);

}  // namespace zonda
