#include "app/KeyboardHook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <array>

#include "control/KeyNames.h"
#include "skin/ActionTables.h"

namespace zonda {

uint16_t VirtualKeyFromQt(int k, bool keypad) {
  if (keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>(0x60 + (k - Qt::Key_0));
    switch (k) {
      case Qt::Key_Asterisk: return 0x6A;
      case Qt::Key_Plus: return 0x6B;
      case Qt::Key_Minus: return 0x6D;
      case Qt::Key_Period: return 0x6E;
      case Qt::Key_Slash: return 0x6F;
      default: break;
    }
  }
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>(0x41 + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>(0x30 + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    // Keys of German and French layouts, at their place on a US keyboard.
    case Qt::Key_Odiaeresis: return 0xBA;
    case Qt::Key_Adiaeresis: case Qt::Key_Ugrave: return 0xDE;
    case Qt::Key_Udiaeresis: return 0xDB;
    case Qt::Key_ssharp: return 0xBD;
    case Qt::Key_Dead_Acute: return 0xBB;
    case Qt::Key_Dead_Circumflex: case Qt::Key_twosuperior: case Qt::Key_degree: return 0xC0;
    case Qt::Key_section: return 0x33;
    case Qt::Key_Eacute: return 0x32;
    case Qt::Key_Egrave: return 0x37;
    case Qt::Key_Ccedilla: return 0x39;
    case Qt::Key_Agrave: return 0x30;
    // The US layout's punctuation keys, shifted or not.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period: case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash: case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    // Shifted digits.
    case Qt::Key_Exclam: return 0x31;
    case Qt::Key_At: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_AsciiCircum: return 0x36;
    case Qt::Key_Ampersand: return 0x37;
    case Qt::Key_Asterisk: return 0x38;
    case Qt::Key_ParenLeft: return 0x39;
    case Qt::Key_ParenRight: return 0x30;
    default: return 0;
  }
}

uint16_t VirtualKeyFromScanCode(uint32_t scanCode) {
  // Indexed by evdev code (X11 key code - 8): the US keyboard's virtual key there.
  static constexpr std::array<uint8_t, 128> kMain = {
      0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,  // 0-15
      0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,  // 16-31
      0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,  // 32-47
      0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 48-63
      0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x67, 0x68, 0x69, 0x6D, 0x64, 0x65, 0x66, 0x6B, 0x61,  // 64-79
      0x62, 0x63, 0x60, 0x6E, 0,    0,    0xE2, 0x7A, 0x7B, 0xC1, 0,    0,    0,    0,    0,    0,     // 80-95
      0x0D, 0x11, 0x6F, 0x2C, 0x12, 0,    0x24, 0x26, 0x21, 0x25, 0x27, 0x23, 0x28, 0x22, 0x2D, 0x2E,  // 96-111
      0,    0xAD, 0xAE, 0xAF, 0,    0,    0,    0x13, 0,    0,    0x6C, 0,    0,    0x5B, 0x5C, 0x5D,  // 112-127
  };
  if (scanCode < 8) return 0;
  const uint32_t code = scanCode - 8;
  if (code < kMain.size()) return kMain[code];
  switch (code) {
    case 163: return 0xB0;  // next track
    case 164: return 0xB3;  // play / pause
    case 165: return 0xB1;  // previous track
    case 166: return 0xB2;  // stop
    default: break;
  }
  if (code >= 183 && code <= 194) return static_cast<uint16_t>(0x7C + (code - 183));  // F13..F24
  return 0;
}

uint16_t VirtualKeyOf(const QKeyEvent& event) {
  if (const uint16_t vk = VirtualKeyFromScanCode(event.nativeScanCode())) return vk;
  return VirtualKeyFromQt(event.key(), event.modifiers() & Qt::KeypadModifier);
}

uint8_t ModifierBitsFromQt(Qt::KeyboardModifiers m) {
  uint8_t bits = 0;
  if (m & Qt::ShiftModifier) bits |= TButtonAction::kShift;
  if (m & Qt::AltModifier) bits |= TButtonAction::kAlt;
  if (m & Qt::ControlModifier) bits |= TButtonAction::kCtrl;
  if (m & Qt::GroupSwitchModifier) bits |= TButtonAction::kAlt | TButtonAction::kCtrl;
  return bits;
}

bool IsTextEntry(const QWidget* w) {
  if (w == nullptr) return false;
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
  return false;
}

namespace {

// A dead key types nothing by itself: the mark it puts on the next letter.
QString DeadKeyText(int k) {
  switch (k) {
    case Qt::Key_Dead_Grave: return QStringLiteral("`");
    case Qt::Key_Dead_Acute: return QString(QChar(0xB4));
    case Qt::Key_Dead_Circumflex: return QStringLiteral("^");
    case Qt::Key_Dead_Tilde: return QStringLiteral("~");
    case Qt::Key_Dead_Diaeresis: return QString(QChar(0xA8));
    default: return {};
  }
}

bool ModifierAlone(uint16_t vk) { return (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5); }

}  // namespace

bool TKeyboardHook::Considered(QWidget* target, uint16_t key, uint8_t mods) const {
  if (Window == nullptr || QApplication::activeWindow() != Window) return false;
  // A key sent to a window travels up from its focus widget: the focus decides.
  QWidget* focus = QApplication::focusWidget();
  QWidget* judged = focus != nullptr && target->isAncestorOf(focus) ? focus : target;
  if (judged->window() != Window) return false;
  if (SearchMode && SearchMode()) {
    const int next = actions_.FindButtonAction("search_next");
    if (next < 0) return false;
    const TButtonAction& b = actions_.Button(next);
    return b.Key != 0 && b.Key == key && b.KeyModifiers == mods;
  }
  return !IsTextEntry(judged);
}

bool TKeyboardHook::Press(uint16_t vk, uint8_t mods, bool autoRepeat) {
  bool taken = false;
  for (TSliderAction& s : actions_.Sliders()) {
    taken = s.KeyDecrease(vk, mods) || taken;
    taken = s.KeyIncrease(vk, mods) || taken;
  }
  if (!autoRepeat) {
    for (TButtonAction& b : actions_.Buttons()) taken = b.KeyDown(vk, mods) || taken;
    if (std::find(down_.begin(), down_.end(), vk) == down_.end()) down_.push_back(vk);
  }
  return taken;
}

bool TKeyboardHook::Release(uint16_t vk) {
  const auto it = std::find(down_.begin(), down_.end(), vk);
  if (it == down_.end()) return false;
  down_.erase(it);
  bool taken = false;
  for (TButtonAction& b : actions_.Buttons()) taken = b.KeyUp(vk) || taken;
  return taken;
}

bool TKeyboardHook::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QObject::eventFilter(watched, event);
  if (!watched->isWidgetType()) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const uint16_t vk = VirtualKeyOf(*key);
  if (vk == 0 || ModifierAlone(vk)) return false;
  const uint8_t mods = ModifierBitsFromQt(key->modifiers());
  // What the user's layout prints on this key, for the key texts.
  constexpr Qt::KeyboardModifiers kChanging =
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;
  if (type == QEvent::KeyPress && key->nativeScanCode() != 0 && !(key->modifiers() & kChanging)) {
    QString text = key->text();
    if (text.isEmpty()) text = DeadKeyText(key->key());
    QString upper = text.toUpper();
    if (upper.size() != text.size()) upper = text;  // "ß" stays, not "SS"
    if (upper.size() == 1 && upper[0].isPrint()) SetKeyLabel(vk, upper.toStdString());
  }
  if (Learn) {
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) Learn(vk, mods);
    return true;
  }
  if (type == QEvent::KeyRelease) return !key->isAutoRepeat() && Release(vk);
  // A key travels from the focus widget up through its parents, each hop
  // filtered again: an action that matches consumes it at the first, one
  // that does not match does not match at the next either.
  if (!Considered(static_cast<QWidget*>(watched), vk, mods)) return false;
  return Press(vk, mods, key->isAutoRepeat());
}

}  // namespace zonda
