#pragma once
// What the collection readers share: a read into a fresh library, and the
// folders and playlists open while an XML reader walks a nested playlist tree.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "exchange/ImportedLibrary.h"
#include "exchange/XmlReader.h"

namespace zonda {

// Empties library, names its source and file, and runs read(); when that
// fails the library is left empty.
template <class TRead>
bool ReadIntoFreshLibrary(TImportedLibrary& library, TLibrarySource source, std::string fileName, TRead&& read) {
  library = TImportedLibrary{};
  library.FileName = std::move(fileName);
  library.Source = source;
  if (read()) return true;
  library = TImportedLibrary{};
  return false;
}

// Walks the document: start() at each start tag, end() at each end tag.
// False, with the reader's error, when the reader, start() or end() fails.
template <class TStart, class TEnd>
bool WalkElements(TXmlReader& xml, std::string& error, TStart&& start, TEnd&& end) {
  for (;;) {
    const TXmlReader::TToken t = xml.Next();
    if (t == TXmlReader::TToken::End) return true;
    if (t == TXmlReader::TToken::Error) break;
    if (t == TXmlReader::TToken::StartElement && !start()) break;
    if (t == TXmlReader::TToken::EndElement && !end()) break;
  }
  error = xml.Error();
  return false;
}

// The folders and playlists opened and not yet closed. Only folders hold
// nodes: one inside a playlist is left out with all it holds (and said so),
// as is one of a type the reader does not know. The first top folder named
// rootName stands for the top level: its children come out at the top.
class TPlaylistTree {
 public:
  struct TNode {
    TImportedPlaylist List;
    bool KeyIsPath = false;  // set by the reader: its entries name tracks by file URL
    bool IsRoot = false;
    bool Dropped = false;
  };

  TPlaylistTree(TXmlReader& xml, TImportedLibrary& library, std::string rootName)
      : xml_(xml), lib_(library), rootName_(std::move(rootName)) {}

  // Opens a node at the reader's line; nullptr (the reader failed) past
  // kMaxImportedPlaylists.
  TNode* Open(std::string name, bool isFolder, bool knownType);
  // The innermost node when it is a playlist that takes entries, else nullptr.
  TNode* Taking();
  // Adds the track at index to Taking()'s list; false (the reader failed)
  // past kMaxImportedPlaylistEntries.
  bool Add(std::size_t index);
  // Closes the innermost node and puts it under its folder, or at the top.
  void Close();

 private:
  TXmlReader& xml_;
  TImportedLibrary& lib_;
  std::string rootName_;
  std::vector<TNode> nodes_;
  bool rootSeen_ = false;
  std::size_t playlists_ = 0;
  std::size_t entries_ = 0;
};

}  // namespace zonda
