// The Qt 6 backend: a QRasterWindow (a QWindow with a backing store) painted with QPainter,
// text shaped with QTextLayout, and Qt's keyboard, mouse, wheel and input-method events
// translated into the toolkit's. Runs under X11 and under QT_QPA_PLATFORM=offscreen.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QImage>
#include <QString>
#include <Qt>

#include "ui/app.h"
#include "ui/platform.h"

class QPainter;

namespace ui::qt {

// A platform on the running QGuiApplication (created here when there is none).
std::unique_ptr<Platform> make_qt_platform();

// Loads fontconfig's configuration and font caches on a thread of its own. Qt's font
// database reads them on first use, after the QGuiApplication exists; made before it, this
// load runs beside the toolkit's own start and Qt finds them loaded.
class FontConfigPreload {
 public:
  FontConfigPreload();
  // Waits for the load; the destructor waits too.
  void wait();
  ~FontConfigPreload();
  FontConfigPreload(const FontConfigPreload&) = delete;
  FontConfigPreload& operator=(const FontConfigPreload&) = delete;

 private:
  std::thread thread_;
};

// The key event as a keystroke: Return and Enter are "enter", Backtab is shift-tab, shifted
// punctuation names its unshifted key; key_char is the typed text without control characters.
// Nullopt for modifier keys alone and keys we do not name.
std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers modifiers,
                                           const QString& text);

// Paints a display list (used by the windows, and by tests into an image).
void paint_display_list(QPainter& painter, const DisplayList& list);
QImage render_display_list(const DisplayList& list, Size size,
                           const QColor& clear = Qt::transparent);

// Sets the appearance the platform reports for the application and its windows, and tells
// the windows' appearance observers when it changed. Platform code that reads the desktop's
// colour scheme calls this.
void set_appearance(App& app, WindowAppearance appearance);

// Where the text system cuts a line (UTF-16) before shaping: the start of every piece after
// the first. One layout of a whole long line costs Qt more than linear time, and every
// character's x costs the length of its layout, so a line longer than kShapingPiece is shaped
// in pieces of about that length, cut after a space between two strong characters of the
// line's direction (bidi levels stay the line's and shaping meets a word boundary there);
// with no such space within kShapingPieceMax, at a grapheme boundary. Pieces are shaped
// apart, so kerning across a cut space is lost; a line of one piece is shaped whole.
inline constexpr qsizetype kShapingPiece = 256;
inline constexpr qsizetype kShapingPieceMax = 1024;
std::vector<qsizetype> shaping_cuts(const QString& text);

}  // namespace ui::qt
