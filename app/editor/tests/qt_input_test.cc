// Typing through the Qt backend's input-method events into a real editor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QWindow>

#include "app/editor/editor.h"
#include "app/editor/tests/editor_access.h"
#include "ui/qt/qt_platform.h"
#include "ui/window.h"
#include "ui/window_detail.h"

namespace tavlin::editor {
namespace {

TEST(QtEditorInput, CompositionThenCommit) {
  ui::App app(ui::qt::make_qt_platform());
  auto editor = app.new_entity(Editor::multi_line(14));
  std::vector<EditorEvent> events;
  auto sub = app.subscribe<EditorEvent, Editor>(
      editor, [&](ui::Entity<Editor>, const EditorEvent& e, ui::App&) { events.push_back(e); });
  ui::Window& window = app.open_window({.bounds = ui::Bounds{{0, 0}, {300, 80}}},
                                       [&](ui::Window& w, ui::App&) { w.set_root(editor); });
  editor.update(app, [&](Editor& e, Editor::Cx& cx) {
    e.set_text("ab", cx);
    EditorTestAccess::selection(e) = {2, 2, false};
  });
  editor.read(app).focus_handle.focus(window);
  ui::detail::WindowBackend::draw(window);
  QWindow* qw = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (static_cast<uint64_t>(w->winId()) == window.native_id()) qw = w;
  ASSERT_TRUE(qw);

  // か being composed, the cursor after it.
  QList<QInputMethodEvent::Attribute> attrs;
  // A Cursor attribute at position 1 of the one-character preedit puts the caret after it; the
  // length 1 keeps it visible.
  attrs.append(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1));
  // The preedit's three UTF-8 bytes are inserted at the caret (byte 2), so the marked range
  // becomes 2..5 and the head 5.
  QInputMethodEvent compose(QString::fromUtf8("\xE3\x81\x8B"), attrs);
  QCoreApplication::sendEvent(qw, &compose);
  EXPECT_EQ(editor.read(app).text(), "ab\xE3\x81\x8B");
  ASSERT_TRUE(editor.read(app).marked_range());
  EXPECT_EQ(*editor.read(app).marked_range(), (ByteRange{2, 5}));
  EXPECT_EQ(editor.read(app).selection().head(), 5u);
  ui::detail::WindowBackend::draw(window);

  // An event with an empty preedit and a commit string replaces the marked text and clears the
  // mark.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xE6\xBC\xA2"));
  QCoreApplication::sendEvent(qw, &commit);
  EXPECT_EQ(editor.read(app).text(), "ab\xE6\xBC\xA2");
  EXPECT_FALSE(editor.read(app).marked_range());
  // The committed character is also three bytes long, so the cursor stays at 5 with nothing
  // selected.
  EXPECT_EQ(editor.read(app).selection(), (Selection{5, 5, false}));
  // One event for each input-method event at least; more are allowed.
  EXPECT_GE(events.size(), 2u);

  // Composition and commit were one typing session: one undo step back to "ab".
  EXPECT_EQ(editor.read(app).undo_steps(), 1u);
  editor.update(app, [](Editor& e, Editor::Cx& cx) { e.undo(cx); });
  EXPECT_EQ(editor.read(app).text(), "ab");
}

}  // namespace
}  // namespace tavlin::editor
