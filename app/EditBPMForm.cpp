#include "app/EditBPMForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "analysis/BeatGridEdit.h"
#include "app/GridTempo.h"
#include "engine/BeatSync.h"
#include "engine/SoundSource.h"

namespace zonda {
namespace {

constexpr size_t kTapsToApply = 4;
constexpr double kNudgeBeats = 0.01;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A grid to keep the phase of when the deck has none: one beat at `frame`.
TBeatGrid AnchorGrid(const TBeatGrid& grid, double bpm, double frame) {
  if (grid.BPM > 0.0) return grid;
  TBeatGrid g;
  g.BPM = bpm;
  g.FirstBeatFrame = frame;
  return g;
}

}  // namespace

TEditBPMform::TEditBPMform(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint) {
  setFixedSize(193, 80);
  BPMValueLabel = new QLabel("BPM value", this);
  BPMValueLabel->setGeometry(8, 10, 60, 16);
  BPMeditval = new QLineEdit("120", this);
  BPMeditval->setMaxLength(3);
  BPMeditval->setGeometry(72, 8, 41, 21);
  BPMchecklock = new QCheckBox("LOCK", this);
  BPMchecklock->setChecked(true);
  BPMchecklock->setGeometry(122, 10, 64, 17);
  OK = new QPushButton("&OK", this);
  OK->setDefault(true);
  OK->setGeometry(16, 44, 75, 25);
  Cancel = new QPushButton("&Cancel", this);
  Cancel->setGeometry(102, 44, 75, 25);
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(BPMeditval, &QLineEdit::textChanged, this, [this] { BPMeditvalChange(); });

  // The beat grid's controls, shown only on the grid.
  TapButton = new QPushButton("TAP", this);
  TapButton->setObjectName("TapButton");
  TapButton->setAutoDefault(false);
  TapButton->hide();
  connect(TapButton, &QPushButton::pressed, this, [this] { TapClick(); });  // the press is the beat
  gridPanel_ = new QWidget(this);
  gridPanel_->hide();
  auto* grid = new QGridLayout(gridPanel_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  const char* scales[] = {"\u00d72", "\u00d7\u00bd", "\u00d72/3", "\u00d73/2", "\u00d73/4", "\u00d74/3"};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QPushButton(QString::fromUtf8(scales[i]), gridPanel_);
    b->setObjectName(QString("ScaleButton%1").arg(i));
    b->setAutoDefault(false);
    b->setMinimumWidth(44);
    connect(b, &QPushButton::clicked, this, [this, i] { ScaleClick(i); });
    grid->addWidget(b, 0, i);
    ScaleButtons[size_t(i)] = b;
  }
  EarlierButton = new QPushButton(gridPanel_);
  EarlierButton->setObjectName("EarlierButton");
  LaterButton = new QPushButton(gridPanel_);
  LaterButton->setObjectName("LaterButton");
  ReanalyseButton = new QPushButton(gridPanel_);
  ReanalyseButton->setObjectName("ReanalyseButton");
  for (QPushButton* b : {EarlierButton, LaterButton, ReanalyseButton}) b->setAutoDefault(false);
  connect(EarlierButton, &QPushButton::clicked, this, [this] { NudgeClick(-kNudgeBeats); });
  connect(LaterButton, &QPushButton::clicked, this, [this] { NudgeClick(kNudgeBeats); });
  connect(ReanalyseButton, &QPushButton::clicked, this, [this] { ReanalyseClick(); });
  grid->addWidget(EarlierButton, 1, 0, 1, 2);
  grid->addWidget(LaterButton, 1, 2, 1, 2);
  grid->addWidget(ReanalyseButton, 1, 4, 1, 2);
  GridStatusLabel = new QLabel(gridPanel_);
  GridStatusLabel->setObjectName("GridStatusLabel");
  grid->addWidget(GridStatusLabel, 2, 0, 1, 6);
  ApplyGridTexts();
  refresh_.setInterval(100);
  connect(&refresh_, &QTimer::timeout, this, [this] {
    if (source_ && isVisible() && source_->GridVersion.load() != shownVersion_) ShowGrid(true);
  });
}

void TEditBPMform::Open(int deck, const std::string& caption, int32_t value, bool locked) {
  deck_ = deck;
  source_ = nullptr;
  refresh_.stop();
  gridPanel_->hide();
  TapButton->hide();
  BPMchecklock->show();
  BPMeditval->setReadOnly(false);
  BPMeditval->setMaxLength(3);
  Layout();
  BPMeditval->setText(QString::number(value));
  BPMchecklock->setChecked(locked);
  ShowAt(caption);
}

void TEditBPMform::OpenGrid(int deck, const std::string& caption, TSoundSource& source) {
  deck_ = deck;
  source_ = &source;
  file_ = source.FileName;
  tap_.Reset();
  changed_ = false;
  typed_ = false;
  BPMchecklock->hide();
  gridPanel_->show();
  TapButton->show();
  BPMeditval->setMaxLength(6);
  ApplyGridTexts();
  ShowGrid(true);
  refresh_.start();
  ShowAt(caption);
}

void TEditBPMform::ShowAt(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    move(s->geometry().center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
  BPMeditval->setFocus();
  BPMeditval->selectAll();
}

std::string TEditBPMform::Text(const char* key, const char* fallback) const {
  const std::string t = Texts ? Texts(key) : std::string();
  return t.empty() ? std::string(fallback) : t;
}

void TEditBPMform::SetTexts(const std::string& value, const std::string& lock, const std::string& ok,
                            const std::string& cancel) {
  const std::pair<QAbstractButton*, const std::string*> buttons[] = {
      {BPMchecklock, &lock}, {OK, &ok}, {Cancel, &cancel}};
  if (!value.empty()) BPMValueLabel->setText(QString::fromStdString(value));
  for (const auto& [button, text] : buttons) {
    if (!text->empty()) button->setText(QString::fromStdString(*text));
  }
  Layout();
}

void TEditBPMform::ApplyGridTexts() {
  const auto q = [this](const char* key, const char* fallback) { return QString::fromStdString(Text(key, fallback)); };
  TapButton->setText(q("editbpm_tap", "TAP"));
  EarlierButton->setText(QString::fromUtf8("\u25c2 ") + q("editbpm_earlier", "Earlier"));
  LaterButton->setText(q("editbpm_later", "Later") + QString::fromUtf8(" \u25b8"));
  ReanalyseButton->setText(q("editbpm_reanalyse", "Reanalyse"));
  if (source_) ShowGrid(false);  // the status line
  Layout();
}

// A longer text widens its control, and the dialog with it, rather than being cut.
void TEditBPMform::Layout() {
  BPMValueLabel->adjustSize();
  const int labelRight = std::max(72, BPMValueLabel->x() + BPMValueLabel->width() + 4);
  BPMeditval->move(labelRight, BPMeditval->y());
  if (!GridMode()) {
    BPMeditval->resize(41, 21);
    BPMchecklock->move(BPMeditval->x() + BPMeditval->width() + 9, BPMchecklock->y());
    BPMchecklock->adjustSize();
    OK->move(16, 44);
    Cancel->move(102, 44);
    setFixedSize(std::max(193, BPMchecklock->x() + BPMchecklock->width() + 8), 80);
    return;
  }
  BPMeditval->resize(56, 21);
  TapButton->setGeometry(BPMeditval->x() + BPMeditval->width() + 9, 6,
                         std::max(60, TapButton->sizeHint().width()), 25);
  const QSize panel = gridPanel_->sizeHint();
  const int width = std::max({193, TapButton->geometry().right() + 9, panel.width() + 16});
  gridPanel_->setGeometry(8, 38, width - 16, panel.height());
  const int y = 38 + panel.height() + 10;
  OK->move(width / 2 - 80, y);
  Cancel->move(width / 2 + 5, y);
  setFixedSize(width, y + 25 + 11);
}

bool TEditBPMform::TrackLoaded() const {
  return source_ && source_->Loaded.load() && !source_->LoadPending.load() && source_->FileName == file_;
}

void TEditBPMform::ShowGrid(bool text) {
  if (!source_) return;
  if (source_->FileName != file_) {  // another track came: its grid, nothing to put back
    file_ = source_->FileName;
    changed_ = false;
    typed_ = false;
    tap_.Reset();
    text = true;
  }
  shownVersion_ = source_->GridVersion.load();
  const TBeatGrid grid = source_->Grid();
  const bool loaded = TrackLoaded();
  const bool analysing = source_->GridState.load() == static_cast<int32_t>(TSoundSource::TGridState::Analysing);
  const bool hasGrid = loaded && grid.BPM > 0.0;
  if (!changed_) {
    original_ = grid;
    originalEdited_ = source_->GridEdited();
  }
  if (text && !typed_) {
    const double bpm = hasGrid ? GridBPMAt(grid, source_->PositionFrame()) : (loaded ? source_->CurrentBPM() : 0.0);
    settingText_ = true;
    BPMeditval->setText(bpm > 0.0 ? QString::fromStdString(GridTempoText(bpm)) : QString());
    settingText_ = false;
  }
  for (QPushButton* b : ScaleButtons) b->setEnabled(hasGrid);
  EarlierButton->setEnabled(hasGrid);
  LaterButton->setEnabled(hasGrid);
  TapButton->setEnabled(loaded && !analysing);
  // A tempo set while the analysis runs would be overwritten by its result.
  BPMeditval->setReadOnly(loaded && analysing);
  ReanalyseButton->setEnabled(loaded && !analysing);
  std::string status;
  if (loaded && analysing) {
    status = Text("editbpm_analysing", "Analysing the beat grid ...");
  } else if (loaded && !hasGrid) {
    status = Text("editbpm_nobeat", "No steady beat found");
  } else if (hasGrid && source_->GridEdited()) {
    status = Text("editbpm_gridedited", "Beat grid set by hand");
  }
  GridStatusLabel->setText(QString::fromStdString(status));
}

void TEditBPMform::ApplyGrid(const TBeatGrid& grid) {
  if (!TrackLoaded() || !(grid.BPM > 0.0)) return;
  changed_ = true;
  typed_ = false;
  source_->SetGrid(grid);
  ShowGrid(true);
}

void TEditBPMform::ScaleClick(int index) {
  if (!source_ || index < 0 || index >= static_cast<int>(std::size(kGridScales))) return;
  const TBeatGrid grid = source_->Grid();
  if (grid.BPM > 0.0) ApplyGrid(ScaleGrid(grid, kGridScales[index]));
}

void TEditBPMform::NudgeClick(double beats) {
  if (!source_) return;
  const TBeatGrid grid = source_->Grid();
  if (grid.BPM > 0.0) ApplyGrid(ShiftGrid(grid, beats));
}

void TEditBPMform::TapClick() {
  if (!TrackLoaded()) return;
  tap_.Tap(Clock ? Clock() : SteadySeconds());
  if (tap_.Taps() < kTapsToApply) return;
  // To the hundredth the dialog shows.
  const double bpm = std::round(tap_.BPM() * 100.0) / 100.0;
  if (bpm < kGridTempoLowest || bpm > kGridTempoHighest) return;
  const double frame = source_->PositionFrame();
  ApplyGrid(GridWithTempo(AnchorGrid(source_->Grid(), bpm, frame), bpm, frame));
}

void TEditBPMform::ReanalyseClick() {
  if (!TrackLoaded()) return;
  source_->ReanalyseGrid();
  changed_ = false;  // the analysis is asked for: Cancel does not undo it
  typed_ = false;
  tap_.Reset();
  ShowGrid(true);
}

void TEditBPMform::BPMeditvalChange() {
  BPMchecklock->setChecked(true);
  if (!settingText_) typed_ = true;
}

void TEditBPMform::OKClick() {
  if (source_) {
    // On the grid only a typed tempo is applied; the corrections are already.
    if (typed_) {
      const std::optional<double> v = ParseGridTempo(BPMeditval->text().toStdString());
      if (!v) {
        const std::string first = InvalidNumberText ? InvalidNumberText() : std::string();
        QMessageBox::warning(this, "Zonda", QString::fromStdString(first + " (30-300)"));
        return;
      }
      const TBeatGrid grid = source_->Grid();
      const double frame = source_->PositionFrame();
      if (!(grid.BPM > 0.0) || std::fabs(GridBPMAt(grid, frame) - *v) >= 0.005)
        ApplyGrid(GridWithTempo(AnchorGrid(grid, *v, frame), *v, frame));
    }
    HideDialog();
    return;
  }
  const std::optional<int32_t> v = ParseEditedBPM(BPMeditval->text().trimmed().toStdString());
  if (!v) {
    const std::string first = InvalidNumberText ? InvalidNumberText() : std::string();
    QMessageBox::warning(this, "Zonda", QString::fromStdString(first + " (75-150)"));
    return;
  }
  const bool locked = BPMchecklock->isChecked();
  HideDialog();
  if (OnAccepted) OnAccepted(deck_, *v, locked);
}

void TEditBPMform::CancelClick() {
  if (source_ && changed_ && TrackLoaded()) {
    if (original_.BPM > 0.0) {
      source_->SetGrid(original_, originalEdited_);
    } else {
      source_->ReanalyseGrid();  // there was none: the analysis decides again
    }
  }
  changed_ = false;
  HideDialog();
}

void TEditBPMform::HideDialog() {
  refresh_.stop();
  hide();
  if (OnHidden) OnHidden();
}

void TEditBPMform::reject() { CancelClick(); }

void TEditBPMform::closeEvent(QCloseEvent* event) {
  if (ShuttingDown) {
    refresh_.stop();
    source_ = nullptr;
    event->accept();
    return;
  }
  event->ignore();
}

}  // namespace zonda
