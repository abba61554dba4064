// What the Qt backend's files share; not part of the backend's interface.
#pragma once

#include <memory>

#include <QColor>
#include <QFont>

#include "ui/color.h"
#include "ui/platform.h"
#include "ui/text.h"

namespace ui::qt {

QColor to_qcolor(const Hsla& c);
QFont to_qfont(const Font& f, float size);

std::unique_ptr<TextSystem> make_qt_text_system();
std::unique_ptr<Dispatcher> make_qt_dispatcher();
std::unique_ptr<PlatformWindow> make_qt_window(const WindowOptions& options,
                                               PlatformWindowEvents& events,
                                               WindowAppearance* appearance);

}  // namespace ui::qt
