#pragma once
// The import window for another DJ program's library file: the file and the
// kind found in it, whether imported values replace what Zonda holds for a
// song, and a folder mapping for a library made on another machine.
//
//   TLibraryImportDialog dialog(parent, file, text);
//   if (dialog.exec() == QDialog::Accepted) ApplyImport(lib, lists, dialog.Options());
//
// Main thread only.
#include <QDialog>
#include <functional>
#include <string>

#include "exchange/LibraryImport.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zonda {

class TLibraryImportDialog : public QDialog {
  Q_OBJECT

 public:
  // text(key, fallback): the language's caption of key.
  using TTexts = std::function<std::string(const char* key, const char* fallback)>;
  TLibraryImportDialog(QWidget* parent, const std::string& file, const TTexts& text);

  // The choices made: Overwrite, and the mapping when both fields are filled.
  TImportOptions Options() const;

  QLabel* FileLabel = nullptr;
  QLabel* KindLabel = nullptr;
  QCheckBox* Overwrite = nullptr;
  QLineEdit* PathFrom = nullptr;
  QLineEdit* PathTo = nullptr;
  QPushButton* ImportButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

}  // namespace zonda
