#pragma once
// The installation folders and paths inside them.
//
// ProgramDir() is the folder of the running executable without a trailing "/",
// unless the environment variable ZONDA_PROGRAM_DIR names another folder (tests
// and portable installs). Two layouts:
//   - the portable tree: program, libraries, data and the user's files side
//     by side in ProgramDir;
//   - a system installation: ProgramDir is ".../bin" and "../share/zonda"
//     exists; libraries and effects are in "../lib/zonda", read-only data in
//     "../share/zonda", and the user's own files (lists, song settings,
//     shortcut files, recordings) in UserDataDir(), "$XDG_DATA_HOME/Zonda"
//     (default "~/.local/share/Zonda").
//
// ProgramPath() joins a suffix written the Windows way ("\lists\lists.ssa") or
// the POSIX way ("/lists/lists.ssa") onto the folder that holds that file in
// the layout: a user file goes to UserDataDir(), a library or an effect to
// LibraryDir(), an executable to ProgramDir(), anything else to DataDir().
//
//   std::string songs = zonda::ProgramPath("\\songinfo.ssa");   // the user's
//   std::string ilvex = zonda::ProgramPath("/libilvex.so");     // lib/zonda
//
// Any thread; the values are computed once and then only read.
#include <string>
#include <string_view>
#include <vector>

namespace zonda {

const std::string& ProgramDir();

// True in the bin/ + share/zonda layout.
bool IsSystemInstallation();
// Read-only data shipped with the program (skins, languages, the shipped lists).
const std::string& DataDir();
// Run-time loaded libraries and the effects folder.
const std::string& LibraryDir();
// The user's own files.
const std::string& UserDataDir();

// Suffix with "\" or "/" separators; a missing leading separator is added.
std::string ProgramPath(std::string_view suffix);
std::string DataPath(std::string_view suffix);
std::string UserDataPath(std::string_view suffix);

// True for a suffix naming one of the user's files (lists, song settings,
// shortcut files, recordings).
bool IsUserFileSuffix(std::string_view suffix);

// Turns "\x\y" into "/x/y" (no other change).
std::string ToPosixSuffix(std::string_view suffix);

// Creates UserDataDir() and its folders and copies each shipped list,
// template and shortcut file that is not there yet. Nothing to do in the
// portable tree. False (with the reason) when the folder cannot be made.
bool PrepareUserDataDir(std::string* error = nullptr);

// The files of an earlier portable tree `fromDir` that ImportUserData takes
// over, relative to it: lists/*.lst, lists/lists.ssa, songinfo.ssa,
// shortcuts/*.xml.
std::vector<std::string> UserFilesIn(const std::string& fromDir);
// Copies UserFilesIn(fromDir) into UserDataDir(). The user files it replaces,
// and the seeded lists the earlier tree does not have, are first moved into a
// new folder UserDataDir() + "/replaced-<date>-<time>" (`backup`, "" when
// there was nothing to move). False (with the reason) when fromDir holds no
// lists index and no song settings, or a file cannot be moved or copied.
// Whether the user's own data may be replaced is the caller's decision.
bool ImportUserData(const std::string& fromDir, std::vector<std::string>* copied, std::string* backup,
                    std::string* error);

// For tests: forget the cached folders so the environment is read again.
void ResetProgramDirForTests();

}  // namespace zonda
