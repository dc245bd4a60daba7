// The library import window, and the browser's "Import library" and
// "rekordbox XML" commands that open it or export the shown list. Main thread.
#include "app/LibraryImportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "app/MainFormLists.h"
#include "lists/ui/ListeQZ.h"
#include "skin/ui/TSKINTreeNode.h"

namespace zonda {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TLibraryImportDialog::TLibraryImportDialog(QWidget* parent, const std::string& file, const TTexts& text)
    : QDialog(parent) {
  setObjectName("LibraryImport");
  setWindowTitle(Q(text("import_windowtitle", "Import a DJ library")));
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Q(text("import_file", "File:"))), 0, 0);
  FileLabel = new QLabel(Q(file));
  FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(FileLabel, 0, 1);
  grid->addWidget(new QLabel(Q(text("import_kind", "Kind:"))), 1, 0);
  const TLibrarySource source = DetectLibrarySource(file);
  KindLabel = new QLabel(source == TLibrarySource::Unknown ? Q(text("import_unknown", "not a library Zonda can read"))
                                                           : QString::fromUtf8(LibrarySourceName(source)));
  KindLabel->setObjectName("kind");
  grid->addWidget(KindLabel, 1, 1);
  grid->setColumnStretch(1, 1);

  Overwrite = new QCheckBox(Q(text("import_overwrite", "Replace what Zonda holds for a song (hot cues, tempo, grid)")));
  Overwrite->setObjectName("overwrite");
  Overwrite->setChecked(false);

  // A library made on another computer names its songs by that computer's folders.
  auto* mapping = new QGridLayout;
  mapping->addWidget(new QLabel(Q(text("import_pathmap", "Songs in other folders (optional):"))), 0, 0, 1, 2);
  mapping->addWidget(new QLabel(Q(text("import_pathfrom", "Paths starting with"))), 1, 0);
  PathFrom = new QLineEdit;
  PathFrom->setObjectName("pathFrom");
  mapping->addWidget(PathFrom, 1, 1);
  mapping->addWidget(new QLabel(Q(text("import_pathto", "become"))), 2, 0);
  PathTo = new QLineEdit;
  PathTo->setObjectName("pathTo");
  mapping->addWidget(PathTo, 2, 1);
  mapping->setColumnStretch(1, 1);

  ImportButton = new QPushButton(Q(text("import_import", "Import")));
  ImportButton->setObjectName("import");
  ImportButton->setDefault(true);
  CancelButton = new QPushButton(Q(text("cancel", "Cancel")));
  CancelButton->setObjectName("cancel");
  connect(ImportButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ImportButton);
  buttons->addWidget(CancelButton);

  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addSpacing(6);
  all->addWidget(Overwrite);
  all->addSpacing(6);
  all->addLayout(mapping);
  all->addSpacing(6);
  all->addLayout(buttons);
  setMinimumWidth(520);
}

TImportOptions TLibraryImportDialog::Options() const {
  TImportOptions o;
  o.Overwrite = Overwrite->isChecked();
  const std::string from = PathFrom->text().trimmed().toStdString();
  const std::string to = PathTo->text().trimmed().toStdString();
  if (!from.empty() && !to.empty()) o.PathMap.emplace_back(from, to);
  return o;
}

// ---- the browser's commands ----

void TMainFormLists::ImportLibrary() {
  auto text = [this](const char* key, const char* fallback) { return Text(key, fallback); };
  // Any file: the kind is found from the content.
  const QString chosen = QFileDialog::getOpenFileName(&form_, Q(Text("import_windowtitle", "Import a DJ library")),
                                                      QDir::homePath(), Q(Text("import_allfiles", "All files")) + " (*)");
  if (chosen.isEmpty()) return;
  const std::string file = chosen.toStdString();
  TLibraryImportDialog dialog(&form_, file, text);
  if (dialog.exec() != QDialog::Accepted) return;
  const TImportOptions options = dialog.Options();

  TImportedLibrary library;
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool read = ReadLibraryFile(file, library, error);
  QApplication::restoreOverrideCursor();
  if (!read) {
    // The reader names the line or row; the file is named here too when it does not.
    std::string message = Text("import_cannotread", "The library could not be imported:") + "\n" + error;
    if (error.find(file) == std::string::npos) message += "\n" + file;
    QMessageBox::warning(&form_, "Zonda", Q(message));
    return;
  }

  const int before = view_->ListCount();
  view_->BeginUpdate();
  const TImportReport report = ApplyImport(library, *view_, options);
  for (int n = before + 1; n <= view_->ListCount(); ++n) view_->SkinStyle.Apply(*view_->GetList(n));
  view_->EndUpdate();
  ApplyLanguage();  // column captions of the new lists
  RebuildBrowser();
  refresh_count();

  QMessageBox::information(&form_, Q(Text("import_done", "Library imported")), Q(report.Summary()));
}

void TMainFormLists::ExportRekordbox() {
  const TLista& list = view_->Shown();
  std::string name = list.Name.empty() ? std::string("list") : list.Name;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  const QString chosen =
      QFileDialog::getSaveFileName(&form_, Q(Text("export_rekordbox", "rekordbox XML...")),
                                   Q(ExportFolder + "/" + name + ".xml"), "rekordbox XML (*.xml)");
  if (chosen.isEmpty()) return;
  std::string file = chosen.toStdString();
  if (QFileInfo(chosen).suffix().isEmpty()) file += ".xml";
  std::string error;
  if (!ExportRekordboxXml(list, file, error))
    QMessageBox::warning(&form_, "Zonda", Q(Text("export_cannotwrite", "The list could not be exported:") + "\n" + error));
}

}  // namespace zonda
