// Qt's key events as the toolkit's keystrokes.
#include <QString>
#include <string>

#include "ui/qt/qt_platform.h"

namespace ui::qt {

// Returns nothing for lone modifier and lock keys and for keys it cannot name; otherwise key holds
// a lowercase name and key_char holds the typed text.
std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers m, const QString& text) {
  Keystroke k;
  // The fifth modifier flag is always false here.
  k.modifiers = {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                 m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier), false};
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
      return std::nullopt;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      k.key = "enter";
      break;
    case Qt::Key_Tab:
      k.key = "tab";
      break;
    case Qt::Key_Backtab:
      // Backtab becomes tab with shift set, so both forms name the same keystroke.
      k.key = "tab";
      k.modifiers.shift = true;
      break;
    case Qt::Key_Escape:
      k.key = "escape";
      break;
    case Qt::Key_Backspace:
      k.key = "backspace";
      break;
    case Qt::Key_Delete:
      k.key = "delete";
      break;
    case Qt::Key_Insert:
      k.key = "insert";
      break;
    case Qt::Key_Home:
      k.key = "home";
      break;
    case Qt::Key_End:
      k.key = "end";
      break;
    case Qt::Key_PageUp:
      k.key = "pageup";
      break;
    case Qt::Key_PageDown:
      k.key = "pagedown";
      break;
    case Qt::Key_Left:
      k.key = "left";
      break;
    case Qt::Key_Right:
      k.key = "right";
      break;
    case Qt::Key_Up:
      k.key = "up";
      break;
    case Qt::Key_Down:
      k.key = "down";
      break;
    case Qt::Key_Space:
      k.key = "space";
      break;
    case Qt::Key_Menu:
      k.key = "menu";
      break;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        // The function keys are consecutive codes: Key_F5 gives "f5".
        k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
      } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Key_A to Key_Z are consecutive, so the offset gives the lowercase letter: Key_C gives
        // "c".
        k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
      } else if (key > 0x20 && key < 0x7f) {
        // Punctuation and digits: name the unshifted key.
        static const std::string plain = "`1234567890-=[]\\;',./",
                                 shifted = "~!@#$%^&*()_+{}|:\"<>?";
        char c = static_cast<char>(key);
        // '!' sits at index 1 of shifted and becomes plain[1], '1'; digits and unshifted
        // punctuation are in neither string and stay as they are.
        if (auto p = shifted.find(c); p != std::string::npos) c = plain[p];
        k.key = std::string(1, c);
      } else if (!text.isEmpty() && text.at(0).unicode() >= 0x80) {
        // A non-ASCII key is named by its typed text, lowercased.
        k.key = text.toLower().toStdString();
      } else {
        return std::nullopt;
      }
  }
  // Typed text: never control characters.
  bool printable = !text.isEmpty();
  // A single control character or DEL leaves key_char empty, while the key name found above is
  // kept.
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) printable = false;
  if (printable) k.key_char = text.toStdString();
  return k;
}

}  // namespace ui::qt
