// The editor's layout on the Qt backend, whose text system reshapes long lines around edits.
#include <gtest/gtest.h>

#include "app/editor/tests/long_line_edits.h"
#include "ui/app.h"
#include "ui/qt/qt_platform.h"

namespace tavlin::editor {
namespace {

TEST(QtEditorLayout, EditsInALongLineLayOutAsAFreshLayout) {
  ui::App app(ui::qt::make_qt_platform());
  testing::expect_long_line_edits_match_fresh_layouts(app.text_system());
}

}  // namespace
}  // namespace tavlin::editor
