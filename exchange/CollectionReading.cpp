// The playlist tree the rekordbox and Traktor readers build as they walk their nodes.
#include "exchange/CollectionReading.h"

#include "exchange/CollectionParts.h"

namespace zonda {

TPlaylistTree::TNode* TPlaylistTree::Open(std::string name, bool isFolder, bool knownType) {
  if (++playlists_ > kMaxImportedPlaylists) {
    xml_.Fail("more than " + std::to_string(kMaxImportedPlaylists) + " playlists and folders");
    return nullptr;
  }
  TNode n;
  n.List.Name = std::move(name);
  n.List.IsFolder = isFolder;
  const bool inPlaylist = !nodes_.empty() && !nodes_.back().List.IsFolder;
  if (inPlaylist && !nodes_.back().Dropped) {
    AddImportWarning(lib_, xml_.Line(),
                     "\"" + n.List.Name + "\" inside the playlist \"" + nodes_.back().List.Name + "\" skipped");
  }
  n.Dropped = (!nodes_.empty() && nodes_.back().Dropped) || inPlaylist || !knownType;
  n.IsRoot = nodes_.empty() && n.List.IsFolder && n.List.Name == rootName_ && !rootSeen_;
  if (n.IsRoot) rootSeen_ = true;
  nodes_.push_back(std::move(n));
  return &nodes_.back();
}

TPlaylistTree::TNode* TPlaylistTree::Taking() {
  if (nodes_.empty()) return nullptr;
  TNode& n = nodes_.back();
  return n.List.IsFolder || n.Dropped ? nullptr : &n;
}

bool TPlaylistTree::Add(std::size_t index) {
  TNode* n = Taking();
  if (n == nullptr) return true;
  if (++entries_ > kMaxImportedPlaylistEntries) {
    xml_.Fail("more than " + std::to_string(kMaxImportedPlaylistEntries) + " playlist entries");
    return false;
  }
  n->List.Tracks.push_back(index);
  return true;
}

void TPlaylistTree::Close() {
  if (nodes_.empty()) return;
  TNode n = std::move(nodes_.back());
  nodes_.pop_back();
  if (n.Dropped) return;
  std::vector<TImportedPlaylist>& into = nodes_.empty() ? lib_.Playlists : nodes_.back().List.Children;
  if (n.IsRoot) {
    for (TImportedPlaylist& child : n.List.Children) into.push_back(std::move(child));
  } else {
    into.push_back(std::move(n.List));
  }
}

}  // namespace zonda
