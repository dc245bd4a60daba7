// The configuration window's Broadcast page: the server, the login, the
// stream's directory entries, the format and the bit rate of the live
// broadcast. Each field is stored at once; the ON AIR button reads them when
// it starts the broadcast.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "app/ConfigurationDialog.h"

namespace zonda {

QLineEdit* TConfiguration::Edit(const char* name) const { return findChild<QLineEdit*>(name); }
QSpinBox* TConfiguration::Spin(const char* name) const { return findChild<QSpinBox*>(name); }

QWidget* TConfiguration::BroadcastPage() {
  auto* page = new QWidget(this);
  page->setObjectName("BroadcastPage");
  auto* grid = new QGridLayout(page);
  int row = 0;
  const auto label = [&](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->setObjectName(name);
    grid->addWidget(l, row, 0);
  };

  label("BroadcastProtocolTitle", "Server:");
  auto* protocol = new QComboBox(page);
  protocol->setObjectName("BroadcastProtocolCombo");
  protocol->addItems({"Icecast 2", "Shoutcast"});
  connect(protocol, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!showing_ && index >= 0) config_.BroadcastProtocol = index;
  });
  grid->addWidget(protocol, row++, 1);

  struct Field {
    const char* name;
    const char* caption;
    std::string TConfigValues::*value;
    bool secret;
  };
  const Field fields[] = {
      {"BroadcastHost", "Host:", &TConfigValues::BroadcastHost, false},
      {"BroadcastMount", "Mount:", &TConfigValues::BroadcastMount, false},
      {"BroadcastUser", "User:", &TConfigValues::BroadcastUser, false},
      {"BroadcastPassword", "Password:", &TConfigValues::BroadcastPassword, true},
      {"BroadcastName", "Stream name:", &TConfigValues::BroadcastName, false},
      {"BroadcastGenre", "Genre:", &TConfigValues::BroadcastGenre, false},
      {"BroadcastDescription", "Description:", &TConfigValues::BroadcastDescription, false},
  };
  for (const Field& f : fields) {
    label((std::string(f.name) + "Title").c_str(), f.caption);
    auto* edit = new QLineEdit(page);
    edit->setObjectName(f.name);
    if (f.secret) edit->setEchoMode(QLineEdit::Password);
    const auto value = f.value;
    connect(edit, &QLineEdit::textChanged, this, [this, value](const QString& text) {
      if (!showing_) config_.*value = text.toStdString();
    });
    grid->addWidget(edit, row++, 1);
    if (f.value == &TConfigValues::BroadcastHost) {
      label("BroadcastPortTitle", "Port:");
      auto* port = new QSpinBox(page);
      port->setObjectName("BroadcastPort");
      port->setRange(1, 65535);
      connect(port, &QSpinBox::valueChanged, this, [this](int v) {
        if (!showing_) config_.BroadcastPort = v;
      });
      grid->addWidget(port, row++, 1);
    }
  }

  label("BroadcastFormatTitle", "Format:");
  auto* format = new QComboBox(page);
  format->setObjectName("BroadcastFormatCombo");
  format->addItems({"MP3", "Ogg Vorbis", "Opus"});
  connect(format, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!showing_ && index >= 0) config_.BroadcastFormat = index;
  });
  grid->addWidget(format, row++, 1);

  label("BroadcastBitrateTitle", "Bit rate (kbit/s):");
  auto* bitrate = new QSpinBox(page);
  bitrate->setObjectName("BroadcastBitrate");
  bitrate->setRange(32, 320);
  bitrate->setSingleStep(16);
  connect(bitrate, &QSpinBox::valueChanged, this, [this](int v) {
    if (!showing_) config_.BroadcastBitrate = v;
  });
  grid->addWidget(bitrate, row++, 1);
  grid->setRowStretch(row, 1);
  return page;
}

void TConfiguration::ShowBroadcastSettings() {
  const bool was = showing_;
  showing_ = true;
  const TConfigValues& c = config_;
  Combo("BroadcastProtocolCombo")->setCurrentIndex(c.BroadcastProtocol);
  Edit("BroadcastHost")->setText(QString::fromStdString(c.BroadcastHost));
  Spin("BroadcastPort")->setValue(c.BroadcastPort);
  Edit("BroadcastMount")->setText(QString::fromStdString(c.BroadcastMount));
  Edit("BroadcastUser")->setText(QString::fromStdString(c.BroadcastUser));
  Edit("BroadcastPassword")->setText(QString::fromStdString(c.BroadcastPassword));
  Edit("BroadcastName")->setText(QString::fromStdString(c.BroadcastName));
  Edit("BroadcastGenre")->setText(QString::fromStdString(c.BroadcastGenre));
  Edit("BroadcastDescription")->setText(QString::fromStdString(c.BroadcastDescription));
  Combo("BroadcastFormatCombo")->setCurrentIndex(c.BroadcastFormat);
  Spin("BroadcastBitrate")->setValue(c.BroadcastBitrate);
  showing_ = was;
}

}  // namespace zonda
