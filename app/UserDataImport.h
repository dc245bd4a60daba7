#pragma once
// zonda --import-data DIR: an earlier portable Zonda's lists, song settings
// and shortcut files taken over into the user's data folder of a system
// installation, never over data of the user's own.
//
//   return zonda::ImportDataCommand(dir);   // prints what it did; exit code
//
// Main thread, before any window.
#include <string>

namespace zonda {

// What the user's data folder holds of the user's own beyond the copies it
// started from: song settings, lists of their own, songs in a list (History
// aside), shortcuts learned on a MIDI port. "" when nothing.
std::string OwnUserData();

// Imports DIR, printing each file copied (standard output) or why nothing was
// (standard error). 0 when imported, 1 when refused or failed.
int ImportDataCommand(const std::string& dir);

}  // namespace zonda
