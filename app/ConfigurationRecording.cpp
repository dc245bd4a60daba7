// The configuration window's Recording page: the format the REC button's save
// dialog offers first, each format's quality and the artist tag. Each field
// is stored at once; the REC button reads them when it starts a recording.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "app/ConfigurationDialog.h"

namespace zonda {
namespace {

// MP3's constant bit rates (MPEG-1 layer III), kbit/s.
constexpr int kMp3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace

QWidget* TConfiguration::RecordingPage() {
  auto* page = new QWidget(this);
  page->setObjectName("RecordingPage");
  auto* grid = new QGridLayout(page);
  int row = 0;
  const auto label = [&](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->setObjectName(name);
    grid->addWidget(l, row, 0);
  };

  label("RecordFormatTitle", "Recording format:");
  auto* format = new QComboBox(page);
  format->setObjectName("RecordFormatCombo");
  format->addItems({"WAV", "FLAC", "Ogg Vorbis", "Opus", "MP3"});
  connect(format, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!showing_ && index >= 0) config_.RecordFormat = index;
  });
  grid->addWidget(format, row++, 1);

  struct Quality {
    const char* name;
    const char* caption;
    int32_t TConfigValues::*value;
    int lo, hi;
    const char* suffix;
  };
  const Quality qualities[] = {
      {"RecordFlacLevel", "FLAC compression level:", &TConfigValues::RecordFlacLevel, 0, 8, ""},
      {"RecordVorbisQuality", "Ogg Vorbis quality:", &TConfigValues::RecordVorbisQuality, 0, 10, ""},
      {"RecordOpusBitrate", "Opus bit rate:", &TConfigValues::RecordOpusBitrate, 16, 510, " kbit/s"},
  };
  for (const Quality& q : qualities) {
    label((std::string(q.name) + "Title").c_str(), q.caption);
    auto* spin = new QSpinBox(page);
    spin->setObjectName(q.name);
    spin->setRange(q.lo, q.hi);
    spin->setSuffix(q.suffix);
    const auto value = q.value;
    connect(spin, &QSpinBox::valueChanged, this, [this, value](int v) {
      if (!showing_) config_.*value = v;
    });
    grid->addWidget(spin, row++, 1);
  }

  label("RecordMp3BitrateTitle", "MP3 bit rate:");
  auto* mp3 = new QComboBox(page);
  mp3->setObjectName("RecordMp3Bitrate");
  for (int kbps : kMp3Bitrates) mp3->addItem(QString("%1 kbit/s").arg(kbps), kbps);
  connect(mp3, &QComboBox::currentIndexChanged, this, [this, mp3](int index) {
    if (!showing_ && index >= 0) config_.RecordMp3Bitrate = mp3->itemData(index).toInt();
  });
  grid->addWidget(mp3, row++, 1);

  label("RecordArtistTitle", "Artist (tag of recordings):");
  auto* artist = new QLineEdit(page);
  artist->setObjectName("RecordArtist");
  connect(artist, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!showing_) config_.RecordArtist = text.toStdString();
  });
  grid->addWidget(artist, row++, 1);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

void TConfiguration::ShowRecordingSettings() {
  const bool was = showing_;
  showing_ = true;
  const TConfigValues& c = config_;
  findChild<QComboBox*>("RecordFormatCombo")->setCurrentIndex(c.RecordFormat);
  findChild<QSpinBox*>("RecordFlacLevel")->setValue(c.RecordFlacLevel);
  findChild<QSpinBox*>("RecordVorbisQuality")->setValue(c.RecordVorbisQuality);
  findChild<QSpinBox*>("RecordOpusBitrate")->setValue(c.RecordOpusBitrate);
  // A stored rate between the steps shows as the next step down.
  QComboBox* mp3 = findChild<QComboBox*>("RecordMp3Bitrate");
  int index = 0;
  for (int i = 0; i < mp3->count(); ++i)
    if (mp3->itemData(i).toInt() <= c.RecordMp3Bitrate) index = i;
  mp3->setCurrentIndex(index);
  findChild<QLineEdit*>("RecordArtist")->setText(QString::fromStdString(c.RecordArtist));
  showing_ = was;
}

}  // namespace zonda
