#pragma once
// TKeyboardHook: the program's keyboard hook, an application-wide Qt event
// filter. Keys reach the button and slider actions as Windows virtual-key
// codes with the Shift, Alt and Ctrl bits, so shortcut files stay
// interchangeable with the original program's.
//
//   TKeyboardHook hook(actions);
//   hook.Window = mainForm;  hook.SearchMode = [&] { return lists.SearchMode(); };
//   qApp->installEventFilter(&hook);   // engine start, step 1
//
// A key is known by the physical key pressed, whatever the keyboard layout:
// the X11/xkb key code (evdev + 8) gives the virtual key of that position on
// a US keyboard, so an "ö" on a German layout is the US ";" key and a
// shifted digit stays its digit with Shift. Events without a scan code (made
// by a program) fall back to the Qt key.
//
// Keys act only while the main window is the active window, its focus is on
// no text entry and its search mode is off (then only the "search_next"
// shortcut acts); everything else reaches the focused widget. Buttons get
// KeyDown on the first press (auto-repeats are not presses) and KeyUp on the
// release; sliders step on every press including repeats. A key an action
// took is consumed.
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace zonda {

class TActionTables;

// Windows virtual-key code of a Qt key (0 for keys without one). keypad: the
// key came from the numeric keypad.
uint16_t VirtualKeyFromQt(int qtKey, bool keypad);
// Windows virtual-key code of the key at the physical position of an X11
// key code (evdev code + 8) on a US keyboard; 0 for an unknown code.
uint16_t VirtualKeyFromScanCode(uint32_t scanCode);
// The virtual key of a key event: by its scan code, else by its Qt key.
uint16_t VirtualKeyOf(const QKeyEvent& event);
// TButtonAction modifier bits from Qt modifiers (AltGr counts as Ctrl + Alt,
// as it does on Windows).
uint8_t ModifierBitsFromQt(Qt::KeyboardModifiers modifiers);
// A widget that takes typed text (line edits, text boxes, spin boxes,
// editable combo boxes) and is not read-only.
bool IsTextEntry(const QWidget* widget);

class TKeyboardHook : public QObject {
 public:
  explicit TKeyboardHook(TActionTables& actions) : actions_(actions) {}
  // The main window; without it keys never act.
  QPointer<QWidget> Window;
  // True while the list search takes typing.
  std::function<bool()> SearchMode;
  // Learn mode: every key press (but Shift, Ctrl or Alt alone) goes here
  // with its modifier bits instead of to the actions, in whichever window;
  // releases are dropped.
  std::function<void(uint16_t key, uint8_t modifiers)> Learn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether a press of key with mods, received by target, goes to the actions.
  bool Considered(QWidget* target, uint16_t key, uint8_t mods) const;
  bool Press(uint16_t key, uint8_t mods, bool autoRepeat);
  bool Release(uint16_t key);

  TActionTables& actions_;
  // Keys whose press went to the actions: their release always does, so a
  // button never stays down when the focus moved meanwhile.
  std::vector<uint16_t> down_;
};

}  // namespace zonda
