// The library's beat grids in the main window: the "Analyse" command of the
// song list (a background run with a progress window that never holds up the
// main window), and the BPM column following the grid store.
#include <QMessageBox>
#include <QProgressDialog>
#include <filesystem>
#include <set>

#include "analysis/BeatGridStore.h"
#include "app/LibraryAnalysis.h"
#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "engine/SoundSource.h"
#include "lists/SongListTemplate.h"
#include "lists/ui/ListeQZ.h"

namespace zonda {
namespace {

constexpr size_t kReportedNames = 20;  // unopened songs named in the report; the rest counted

TBpmRange& ListGridRange() {
  static TBpmRange range;  // main thread
  return range;
}

}  // namespace

void TMainFormLists::SetGridRange(const TBpmRange& range) { ListGridRange() = range; }

std::string TMainFormLists::StoredGridBpmText(const std::string& file) {
  if (file.empty()) return {};
  const auto stored = TBeatGridStore::Shared().Find(file);
  if (!stored) return {};
  // As the deck shows it: an analysed tempo folded into the BPM range, the DJ's as set.
  const TBeatGrid grid = stored->Edited ? stored->Grid : FoldIntoRange(stored->Grid, ListGridRange());
  return GridBPMText(grid.BPM);
}

bool TMainFormLists::Analysing() const { return analysis_ && analysis_->Running(); }

void TMainFormLists::Analyse() {
  if (Analysing()) {
    if (analysisProgress_) {
      analysisProgress_->raise();
      analysisProgress_->activateWindow();
    }
    return;
  }
  TLista& l = view_->Shown();
  std::vector<int32_t> rows = l.MarkedRows();
  if (rows.empty())
    for (int r = 1; r <= l.RowCount(); ++r) rows.push_back(r);
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (int32_t r : rows) {
    std::string path(l.GetCell(r, ColPath));
    if (!path.empty() && seen.insert(path).second) files.push_back(std::move(path));
  }
  if (files.empty()) return;
  if (!analysis_) {
    analysis_ = std::make_unique<TLibraryAnalysis>();
    analysis_->OnSong = [this](const TAnalysedSong& song) { AnalysisSong(song); };
    analysis_->OnFinished = [this](bool cancelled) { AnalysisFinished(cancelled); };
  }
  if (analysisReport_) analysisReport_->close();
  // Not modal: the DJ goes on mixing and using the lists while it runs.
  auto* progress = new QProgressDialog(&form_);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowModality(Qt::NonModal);
  progress->setWindowTitle(QString::fromStdString(Text("analyse_windowtitle", "Analysing songs")));
  progress->setCancelButtonText(QString::fromStdString(Text("cancel", "Cancel")));
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setMinimumDuration(0);
  progress->setRange(0, static_cast<int>(files.size()));
  progress->setValue(0);
  progress->setMinimumWidth(420);
  // Cancel, the window's close button and Escape all stop the run.
  connect(progress, &QProgressDialog::canceled, this, [this] {
    if (analysis_) analysis_->Cancel();
  });
  connect(progress, &QObject::destroyed, this, [this, progress] {
    if (analysisProgress_ == progress) analysisProgress_ = nullptr;
  });
  analysisProgress_ = progress;
  analysis_->Start(std::move(files));
  progress->show();
}

void TMainFormLists::AnalysisSong(const TAnalysedSong& song) {
  const std::string name = std::filesystem::path(song.File).filename().string();
  if (analysisProgress_) {
    analysisProgress_->setValue(song.Finished ? song.Index : song.Index - 1);
    if (!song.Finished)
      analysisProgress_->setLabelText(QString::fromStdString(Text("analyse_song", "Song") + " " +
                                                             std::to_string(song.Index) + " " +
                                                             Text("analyse_of", "of") + " " +
                                                             std::to_string(song.Count) + ": " + name));
  }
  if (!song.Finished) return;
  const std::string text = GridBPMText(song.BPM);
  int changed = text.empty() ? 0 : SetSongBpm(*view_, song.File, text);
  if (song.Opened) changed += SetSongKey(*view_, song.File, KeyText(song.Key, KeyNotation()));
  if (changed > 0) view_->Redraw();
}

void TMainFormLists::AnalysisFinished(bool) {
  if (analysisProgress_) analysisProgress_->close();  // deletes itself
  const std::vector<std::string>& unopened = analysis_->Unopened();
  if (unopened.empty()) return;
  std::string text = std::to_string(analysis_->Finished() - static_cast<int>(unopened.size())) + " " +
                     Text("analyse_done", "songs analysed.") + "\n" + Text("analyse_cannotopen", "Could not be opened") +
                     " (" + std::to_string(unopened.size()) + "):";
  for (size_t i = 0; i < unopened.size() && i < kReportedNames; ++i) text += "\n" + unopened[i];
  if (unopened.size() > kReportedNames) text += "\n...";
  // Not modal either: the report waits beside the mix until it is read.
  auto* box = new QMessageBox(QMessageBox::Warning, "Zonda", QString::fromStdString(text), QMessageBox::Ok, &form_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  connect(box, &QObject::destroyed, this, [this, box] {
    if (analysisReport_ == box) analysisReport_ = nullptr;
  });
  analysisReport_ = box;
  box->show();
}

void TMainFormLists::StopAnalysis() {
  if (analysis_) analysis_->Stop();
  if (analysisProgress_) analysisProgress_->close();
}

void TMainFormLists::FollowDeckGrids() {
  if (!form_.Attached()) return;
  for (int d = 0; d < 2; ++d) {
    TSoundSource& deck = form_.Deck(d);
    const uint32_t version = deck.GridVersion.load();
    if (version == gridSeen_[static_cast<size_t>(d)]) continue;
    // The deck stores what it analysed or what the DJ set just after it
    // publishes it: the rows of its song show it once the store has it.
    const std::string text = StoredGridBpmText(deck.FileName);
    if (text.empty() && !deck.FileName.empty() &&
        deck.GridState.load() == static_cast<int32_t>(TSoundSource::TGridState::Ready) && deck.Grid().BPM > 0.0)
      continue;  // not stored yet: again at the next tick
    gridSeen_[static_cast<size_t>(d)] = version;
    if (!text.empty() && SetSongBpm(*view_, deck.FileName, text) > 0) view_->Redraw();
  }
}

}  // namespace zonda
