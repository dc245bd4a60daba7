#pragma once
// The main window's lists: the song list view and search box the skin places,
// the library's lists (1 Database, 2 History, 3 reserved, 4 Explorer, 5 and
// up the user's), and every list command - adding files, folders and play
// lists, removing, marking, moving, searching, previewing, exporting, loading
// decks from the shown list and the History they leave, and the lists
// browser's commands. TMainForm owns one and forwards keys, the wheel, the
// periodic tick and skin loads to it.
//
// Main thread only.
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BeatGrid.h"
#include "analysis/KeyDisplay.h"
#include "lists/SongRows.h"

class QKeyEvent;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressDialog;
class QWheelEvent;

namespace zonda {

class TActionTables;
class TLibraryAnalysis;
struct TAnalysedSong;
class TListeQZ;
class TMainForm;
class TSKINTreeNode;

class TMainFormLists : public QObject {
 public:
  explicit TMainFormLists(TMainForm& form);
  ~TMainFormLists() override;

  TListeQZ& View() { return *view_; }
  QLineEdit& SearchBox() { return *search_; }
  TSKINTreeNode* Browser() { return browser_.get(); }
  // The library folder (ProgramDir + "/lists").
  std::string Folder() const;
  TSongRowSource Source;

  // Wiring: the list commands' handlers, and the skin's placements.
  void FillHandlers(TActionTables& actions);
  void PlaceFromSkin();
  void HideFromSkin();  // the skin that placed them is unloaded
  void Tick();  // periodic update: auto-repeat of the list view
  void ApplyLanguage();

  // Start-up and shutdown. LoadAllLists tells the user about every file it
  // could not read; both return the problems.
  std::vector<std::string> LoadAllLists();
  std::vector<std::string> SaveAllLists();
  // Files the program needs in the library folder, missing ones named.
  static std::vector<std::string> MissingListFiles(const std::string& folder);

  // ---- decks ----
  // Loads row (-1: the next-to-load row) of the shown list into deck d; only
  // the "next" load moves the marker, to the next row or a random one.
  bool LoadRow(int d, int row);
  void DroppedOn(int d);                               // the focus row
  void AppendFileToHistory(const std::string& file);   // a file loaded directly
  void StoreDetectedBpm(int d);                        // before the deck's track is replaced

  // ---- commands ----
  void LoadButtonClick();
  void AddFiles(const QStringList& files);  // LoadButtonClick after the dialog
  void AddDIR_to_plClick();
  void AddFolder(const std::string& folder, bool recurse, int listIndex, bool readTags);
  void ImportM3U(const std::string& file);
  void DropExplorer(const QStringList& files, QPoint at);  // at: in the main window
  void ClearButtonClick();
  void RemoveButtonClick();
  void RemoveDeadSongs();
  void PhysicalDelete();
  void InsertSong();
  void InsertAllSongs();
  void DragUpClick();
  void DragDownClick();
  void StartSearch();
  void EndSearch();
  void SearchChanged();
  void NextSearch();
  void PopupClickDreapta(int row, int line, int x, int y);
  void Preview();
  void StopPreviewClick();
  void PreviewPosTrack();
  void TagInfo();
  void NewList(const std::string& answer);
  void DeleteList();
  void EditList(const std::string& answer);
  void ListExport(const std::string& entryName);
  void ListEndChange();
  void DoDropList(int targetList);
  void AddToDatabase();
  void refresh_count();
  void RebuildBrowser();  // the browser's tree from the lists; their BrowserId follows
  // Another DJ program's library (app/LibraryImportDialog.cpp): the file, the
  // import window, its lists added and a summary; and the shown list written
  // as a rekordbox XML collection.
  void ImportLibrary();
  void ExportRekordbox();

  // ---- beat grids of the library (app/MainFormAnalyse.cpp) ----
  // "Analyse": the beat grids of the marked rows of the shown list, or of all
  // its rows when none is marked, found in the background with a progress
  // window; the BPM column follows as songs finish. A run already going is
  // brought to the front instead.
  void Analyse();
  // Ends a run between two chunks (closing the program); the song in hand is not stored.
  void StopAnalysis();
  bool Analysing() const;
  QProgressDialog* AnalysisProgress() { return analysisProgress_; }
  QMessageBox* AnalysisReport() { return analysisReport_; }
  // The grid store's tempo of a song as the BPM column shows it; "" when the
  // store does not know the song or found no pulse in it.
  static std::string StoredGridBpmText(const std::string& file);
  // The BPM range rows built from now on fold analysed tempos into.
  static void SetGridRange(const TBpmRange& range);

  // ---- musical keys (app/MainFormKey.cpp) ----
  // The grid store's key of a song in the notation; "" when not analysed or
  // analysed without a key.
  static std::string StoredKeyText(const std::string& file);
  // A key tag ("Am", "8A", "D#m") in the notation; "" when it is no key.
  static std::string TagKeyText(const std::string& tag);
  // The notation of the Key column and the decks' key read-outs; setting it
  // rewrites the Key cells of every list.
  static TKeyNotation KeyNotation();
  void SetKeyNotation(TKeyNotation notation);

  // ---- keys that mix (app/MainFormKeyMix.cpp) ----
  // The key deck d plays now (its key shift and, with key lock off, its
  // pitch), kNoKey while it has none.
  int DeckKey(int d) const;
  // The key the hints follow: the playing deck's; of two playing decks the
  // one louder in the master (a tie keeps the deck followed before). kNoKey
  // while no deck with a key plays.
  int HintKey() const { return hintKey_; }
  // Orders the shown list by how its Key cells mix with the hint key (with
  // no deck playing, a loaded deck's key, A first): the same key, the
  // relative, a fifth away, the rest; in their order otherwise. False
  // without a key to follow.
  bool SortByKey();
  // The next-to-load marker onto a random row of the shown list whose key
  // mixes with `key`, the decks' own songs left out; false when there is none.
  bool MarkRandomKeyMixRow(int key);

  bool FormKeyDown(QKeyEvent* key);  // true: consumed
  bool FormKeyUp(QKeyEvent* key);
  bool Wheel(QWheelEvent* wheel);
  bool IsListWidget(const QObject* widget) const;

  int ContextRow = 0;
  bool SearchMode() const { return searchMode_; }
  QMenu& RowMenu() { return *rowMenu_; }
  // Where the exports go (the user's data folder); tests point it elsewhere.
  std::string ExportFolder;
  // Opens exported pages; tests replace it.
  std::function<void(const std::string& file)> OpenDocument;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string Text(const char* key, const char* fallback) const;
  void ShowProblems(const std::vector<std::string>& problems, const char* what);
  void FocusAfterRemoval(int oldFocus, int oldCount);
  void BuildRowMenu();
  bool Ask(const std::string& text);
  void AnalysisSong(const TAnalysedSong& song);
  void AnalysisFinished(bool cancelled);
  void FollowDeckGrids();  // a deck's new grid into the rows of its song
  void FollowDeckKeys();   // a deck's analysed key into the rows of its song
  void ConvertKeyCells(TLista& list);  // the Key column into the notation
  void FollowHintKey();                // the hint key from the decks, repainting on a change

  TMainForm& form_;
  TListeQZ* view_;
  QLineEdit* search_;
  std::unique_ptr<TSKINTreeNode> browser_;
  std::unique_ptr<QMenu> rowMenu_;
  std::unique_ptr<class TfileTAG> tagEditor_;  // made at the first "Tag Info"
  bool searchMode_ = false;
  std::unique_ptr<TLibraryAnalysis> analysis_;
  QProgressDialog* analysisProgress_ = nullptr;  // while a run goes on
  QMessageBox* analysisReport_ = nullptr;         // the last run's unopened songs, until closed
  std::array<uint32_t, 2> gridSeen_{};            // the decks' GridVersion last followed
  std::array<std::string, 2> keySeen_;            // the decks' song and key last followed
  int hintKey_ = -1;                              // kNoKey
  int hintDeck_ = -1;                             // the deck the hints follow, -1 none
};

}  // namespace zonda
