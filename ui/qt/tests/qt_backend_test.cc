#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWheelEvent>
#include <QWindow>
#include <set>

#include "base/utf8.h"
#include "ui/qt/qt_platform.h"
#include "ui/tests/sample_workbench.h"
#include "ui/window_detail.h"

namespace ui {
namespace {

Bounds B(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

TEST(QtKeys, TranslatesKeyEvents) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    const char* keystroke;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {Qt::Key_Return, Qt::NoModifier, "\r", "enter", std::nullopt},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", "enter", std::nullopt},
      {Qt::Key_Tab, Qt::NoModifier, "\t", "tab", std::nullopt},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", "shift-tab", std::nullopt},
      {Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), "ctrl-a", std::nullopt},
      {Qt::Key_A, Qt::ShiftModifier, "A", "shift-a", "A"},
      {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "}", "ctrl-shift-]", "}"},
      {Qt::Key_Comma, Qt::ControlModifier, ",", "ctrl-,", ","},
      {Qt::Key_2, Qt::ControlModifier, "2", "ctrl-2", "2"},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", "escape", std::nullopt},
      {Qt::Key_Backspace, Qt::AltModifier, "\b", "alt-backspace", std::nullopt},
      {Qt::Key_Space, Qt::NoModifier, " ", "space", " "},
      {Qt::Key_F5, Qt::NoModifier, "", "f5", std::nullopt},
      {Qt::Key_W, Qt::MetaModifier, "w", "super-w", "w"},
  };
  for (const auto& c : cases) {
    auto k = qt::keystroke_from_qt(c.key, c.mods, c.text);
    ASSERT_TRUE(k) << c.keystroke;
    EXPECT_EQ(k->to_string(), c.keystroke);
    EXPECT_EQ(k->key_char, c.typed) << c.keystroke;
  }
  EXPECT_FALSE(qt::keystroke_from_qt(Qt::Key_Shift, Qt::ShiftModifier, ""));
  EXPECT_FALSE(qt::keystroke_from_qt(Qt::Key_Control, Qt::ControlModifier, ""));
}

class QtBackend : public ::testing::Test {
 protected:
  QtBackend() : app(qt::make_qt_platform()) {
    sample::bind_sample_keys(app);
    view = app.new_entity(sample::Workbench{});
    window = &app.open_window({.bounds = B(100, 100, 720, 480)},
                              [&](Window& w, App&) { w.set_root(view); });
    ui::detail::WindowBackend::draw(*window);
  }
  ~QtBackend() override { QCoreApplication::processEvents(); }
  QWindow* qwindow() {
    for (QWindow* w : QGuiApplication::allWindows())
      if (static_cast<uint64_t>(w->winId()) == window->native_id()) return w;
    return nullptr;
  }
  // Runs the event loop until `count` is above zero, or five seconds have passed.
  static void run_until(const int& count) {
    QElapsedTimer guard;
    guard.start();
    while (count == 0 && guard.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (ui::detail::WindowBackend::needs_frame(*window)) ui::detail::WindowBackend::draw(*window);
  }

  App app;
  Entity<sample::Workbench> view;
  Window* window = nullptr;
};

TEST_F(QtBackend, RendersTheSameViewToPixels) {
  // Layout does not depend on the font where sizes are fixed.
  EXPECT_EQ(window->element_bounds("header"), B(0, 0, 720, 38));
  EXPECT_EQ(window->element_bounds("sidebar")->size.width, 176);
  auto tab = window->element_bounds("tab-0");
  ASSERT_TRUE(tab);

  QImage image = qt::render_display_list(window->display_list(), window->size());
  const sample::Palette palette;
  auto color_at = [&](float x, float y) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
  };
  auto near = [](QColor a, Hsla b) {
    Rgba r = b.to_rgba();
    return std::abs(a.redF() - r.r) < 0.02 && std::abs(a.greenF() - r.g) < 0.02 &&
           std::abs(a.blueF() - r.b) < 0.02;
  };
  // The selected tab's quad, inside its rounded corners.
  EXPECT_TRUE(near(color_at(tab->left() + 30, tab->top() + 3), palette.selection));
  // The background elsewhere in the body.
  EXPECT_TRUE(near(color_at(700, 470), palette.background));
  // Text: some pixel of the "Tavlin" run is not background.
  auto runs = window->display_list().runs_containing("Tavlin");
  ASSERT_EQ(runs.size(), 1u);
  int inked = 0;
  for (int x = static_cast<int>(runs[0]->origin.x); x < runs[0]->origin.x + 50; ++x)
    for (int y = 8; y < 30; ++y)
      if (!near(image.pixelColor(x, y), palette.background)) ++inked;
  EXPECT_GT(inked, 20);
  // The header's bottom border.
  EXPECT_TRUE(near(color_at(300, 37.5f), palette.border));
}

TEST_F(QtBackend, KeyEventsReachTheBindings) {
  QWindow* w = qwindow();
  ASSERT_TRUE(w);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, "3");
  QCoreApplication::sendEvent(w, &press);
  settle();
  EXPECT_EQ(view.read(app).current, 2u);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, "\t");
  QCoreApplication::sendEvent(w, &tab);
  settle();
  EXPECT_EQ(view.read(app).current, 0u);
  EXPECT_EQ(window->display_list().runs_containing("Notepad").size(), 2u);  // tab and body
}

TEST_F(QtBackend, NextFrameCallbacksWaitUntilTheFrameIsPainted) {
  // Hidden before the exposure of its show reached it: Qt still paints the window for that
  // exposure, and again at its next frame request, which its timer delivers whenever it
  // fires. Neither paint puts a frame on screen.
  window->hide();
  int ran = 0;
  window->on_next_frame([&](Window&, App&) { ++ran; });
  ui::detail::WindowBackend::draw(*window);
  settle();
  QEvent update(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(qwindow(), &update);
  window->warm_up();
  window->refresh();
  settle();
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(ran, 0);

  window->show();  // draws before the first exposure, which paints that frame
  EXPECT_EQ(ran, 0);
  run_until(ran);
  EXPECT_EQ(ran, 1);
  window->hide();
}

// A redrawn frame that paints what the window shows is on screen at once; a changed one
// waits for its paint.
TEST_F(QtBackend, OnlyAChangedFrameIsPaintedAgain) {
  int painted = 0;
  window->on_next_frame([&](Window&, App&) { ++painted; });
  window->show();
  run_until(painted);
  ASSERT_EQ(painted, 1);

  int same = 0;
  window->on_next_frame([&](Window&, App&) { ++same; });
  ui::detail::WindowBackend::draw(*window);
  EXPECT_EQ(same, 1);  // no paint to wait for

  QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, "3");
  QCoreApplication::sendEvent(qwindow(), &press);
  int changed = 0;
  window->on_next_frame([&](Window&, App&) { ++changed; });
  ui::detail::WindowBackend::draw(*window);
  EXPECT_EQ(changed, 0);
  run_until(changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(window->display_list().runs_containing("Code tools").size(), 2u);

  // A hidden window keeps nothing on screen: its next frame waits for the next exposure.
  window->hide();
  settle();
  int after_hide = 0;
  window->on_next_frame([&](Window&, App&) { ++after_hide; });
  ui::detail::WindowBackend::draw(*window);
  EXPECT_EQ(after_hide, 0);
}

// A shown window's first frame is painted while the window manager maps it; what reaches
// the window must be that frame, also when the view changed while the window was hidden.
TEST_F(QtBackend, AShownWindowShowsTheFrameDrawnForIt) {
  auto shown_pixels_match = [&] {
    int painted = 0;
    window->on_next_frame([&](Window&, App&) { ++painted; });
    window->show();
    run_until(painted);
    EXPECT_EQ(painted, 1);
    QWindow* w = qwindow();
    QImage shown = w->screen()
                       ->grabWindow(w->winId())
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn = qt::render_display_list(window->display_list(), window->size(), Qt::white);
    if (shown.size() != drawn.size()) return false;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (shown.pixel(x, y) != drawn.pixel(x, y)) return false;
    return true;
  };
  EXPECT_TRUE(shown_pixels_match());
  window->hide();
  settle();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, "3");
  QCoreApplication::sendEvent(qwindow(), &press);
  settle();
  EXPECT_TRUE(shown_pixels_match());
  EXPECT_EQ(window->display_list().runs_containing("Code tools").size(), 2u);
  window->hide();
}

// A paragraph in a centred column, as on a screen that asks for something: the Qt text
// system wraps it at the paragraph's max width, and the button below starts under its
// last row.
TEST_F(QtBackend, AWrappedParagraphPushesWhatFollowsBelowItsLastRow) {
  struct Screen {
    Element render(Window&, Context<Screen>&) {
      return div()
          .flex_col()
          .size_full()
          .items_center()
          .justify_center()
          .gap(14)
          .px(48)
          .child(div().id("para").text_size(13).max_w(380).child(
              "A paragraph long enough to wrap onto three or four rows at this width, so "
              "that its height is that of every row it takes, not of its first row alone."))
          .child(div().id("button").text_size(13).py(6).px(14).child("Go on"));
    }
  };
  auto screen = app.new_entity(Screen{});
  Window& w = app.open_window({.bounds = B(0, 0, 544, 442)},
                              [&](Window& win, App&) { win.set_root(screen); });
  ui::detail::WindowBackend::draw(w);
  auto para = w.element_bounds("para");
  auto button = w.element_bounds("button");
  ASSERT_TRUE(para && button);
  EXPECT_EQ(para->size.width, 380);

  // The rows as painted: every run of the paragraph, by its row's top.
  std::vector<float> row_tops;
  for (const auto& item : w.display_list().items)
    if (const auto* run = std::get_if<GlyphRun>(&item); run && para->contains(run->origin))
      if (row_tops.empty() || row_tops.back() != run->origin.y) row_tops.push_back(run->origin.y);
  ASSERT_GE(row_tops.size(), 3u);
  const float row_height = row_tops[1] - row_tops[0];
  EXPECT_EQ(para->size.height, row_height * static_cast<float>(row_tops.size()));
  EXPECT_EQ(button->top(), para->bottom() + 14);
  // Centred as a whole: the space above the paragraph is the space below the button.
  EXPECT_NEAR(para->top(), w.size().height - button->bottom(), 1);
}

// A clip with a tab, as the Clipboard previews it: wrapped in the monospace font at each of
// many widths, no row is drawn past the text's box and no word is left out.
TEST_F(QtBackend, WrappedTextWithATabIsDrawnInsideItsBox) {
  static const std::string text =
      "      leading spaces and a tab\there, then a very long tail of words \u2026";
  struct Preview {
    float width = 0;
    Element render(Window&, Context<Preview>&) {
      return div().size_full().child(
          div().id("box").w(width).font_family(kMonospaceFamily).text_size(13).child(text));
    }
  };
  auto preview = app.new_entity(Preview{});
  Window& w = app.open_window({.bounds = B(0, 0, 640, 200)},
                              [&](Window& win, App&) { win.set_root(preview); });
  const QRgb paper = qRgb(255, 255, 255);
  for (float width = 100; width <= 560; width += 10) {
    SCOPED_TRACE(width);
    preview.update(app, [&](Preview& p, Context<Preview>& cx) {
      p.width = width;
      cx.notify();
    });
    ui::detail::WindowBackend::draw(w);
    const Bounds box = *w.element_bounds("box");
    const QImage image = qt::render_display_list(w.display_list(), w.size(), QColor(paper));
    // The rightmost inked column, over the whole image: nothing else is drawn.
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = image.width() - 1; x > right; --x)
        if (row[x] != paper) right = x;
    }
    EXPECT_GE(right, 0);
    EXPECT_LE(right, box.right() + 1);
    std::string drawn;
    for (const GlyphRun* run : w.display_list().runs_containing("")) drawn += run->text;
    for (const char* word : {"leading", "spaces", "tab", "here,", "tail", "words", "\u2026"})
      EXPECT_NE(drawn.find(word), std::string::npos) << word;
  }
}

Task<int> later(App& app) {
  co_await app.timer(std::chrono::milliseconds(5));
  auto bg = app.spawn_background([] { return 41; });
  int v = co_await bg;
  co_return v + 1;
}

TEST_F(QtBackend, TimersAndBackgroundWorkRunOnTheEventLoop) {
  auto task = app.spawn(later(app));
  QElapsedTimer guard;
  guard.start();
  while (!task.finished() && guard.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_TRUE(task.finished());
  EXPECT_EQ(task.take_result(), 42);
  EXPECT_TRUE(app.is_main_thread());
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST_F(QtBackend, AppearanceChangesReachObserversOnce) {
  int calls = 0;
  auto sub = window->observe_appearance([&](Window& w, App&) {
    ++calls;
    EXPECT_EQ(w.appearance(), WindowAppearance::Dark);
  });
  qt::set_appearance(app, WindowAppearance::Dark);
  qt::set_appearance(app, WindowAppearance::Dark);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(app.appearance(), WindowAppearance::Dark);
}

TEST_F(QtBackend, ShapesUtf8WithIncreasingPositions) {
  TextRun run;
  run.len = std::string("aé漢b").size();
  ShapedLine line = app.text_system().shape_line("aé漢b", 14, {run});
  ASSERT_EQ(line.glyph_count(), 4u);
  EXPECT_EQ(line.glyph(1).index, 1u);
  EXPECT_EQ(line.glyph(2).index, 3u);
  EXPECT_EQ(line.glyph(3).index, 6u);
  for (size_t i = 1; i < line.glyph_count(); ++i) EXPECT_GT(line.glyph(i).x, line.glyph(i - 1).x);
  EXPECT_GT(line.width, line.glyph(line.glyph_count() - 1).x);
  EXPECT_GT(line.ascent, 0);
  EXPECT_EQ(line.closest_index_for_x(line.width + 5), line.len());
}

// A line cut to a width ends in "…" after a whole grapheme cluster: an accent stays with its
// letter, a flag's two letters and a family emoji's people stay together.
TEST_F(QtBackend, AnEllipsisNeverSplitsAGraphemeCluster) {
  const std::string text =
      "Cafe\u0301 \U0001F1F3\U0001F1F4\U0001F1F8\U0001F1EA "
      "\U0001F469\u200D\U0001F469\u200D\U0001F467 done";
  QString qs = QString::fromStdString(text);
  // Every grapheme boundary of the text, in bytes.
  std::set<size_t> boundaries;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, qs);
  for (qsizetype u = 0; u != -1; u = finder.toNextBoundary())
    boundaries.insert(static_cast<size_t>(qs.first(u).toUtf8().size()));
  EXPECT_EQ(app.text_system().grapheme_start(text, 5), 3u);   // inside "é"
  EXPECT_EQ(app.text_system().grapheme_start(text, 11), 7u);  // between a flag's letters

  TextRun run;
  run.len = text.size();
  const ShapedLine whole = app.text_system().shape_line(text, 14, {run});
  const std::string_view ellipsis = kEllipsis;
  for (float width = 0; width < whole.width + 4; width += 1) {
    SCOPED_TRACE(width);
    const ShapedLine line = app.text_system().shape_line_ellipsized(text, 14, {run}, width);
    if (line.text == text) {
      EXPECT_LE(whole.width, width);
      continue;
    }
    ASSERT_TRUE(line.text.ends_with(ellipsis)) << line.text;
    const std::string kept = line.text.substr(0, line.text.size() - ellipsis.size());
    EXPECT_TRUE(text.starts_with(kept)) << line.text;
    EXPECT_TRUE(boundaries.count(kept.size())) << line.text;
    if (!kept.empty()) {
      EXPECT_LE(line.width, width) << line.text;
    }
  }
}

// What a character's x was when asked of one layout of the whole line, one character at a
// time (quadratic, so only for short lines): the shaped line must give the same.
std::vector<float> whole_line_positions(std::string_view text, const QFont& font) {
  QString qs;
  std::vector<int> starts;
  for (size_t i = 0; i < text.size();) {
    const auto c = tavlin_base::decode_utf8(text, i);
    starts.push_back(static_cast<int>(qs.size()));
    const char32_t cp[] = {c.code_point};
    qs += QString::fromUcs4(cp, 1);
    i += c.length;
  }
  QTextLayout layout(qs, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine tl = layout.createLine();
  tl.setLineWidth(1e6);
  layout.endLayout();
  std::vector<float> xs;
  for (int u : starts) xs.push_back(static_cast<float>(tl.cursorToX(u)));
  xs.push_back(static_cast<float>(tl.naturalTextWidth()));
  return xs;
}

TEST_F(QtBackend, ShapesEveryCharacterWhereOneWholeLayoutPutsIt) {
  const std::string cases[] = {
      "plain ASCII, with kerning: AV To fi ffl",
      "e\xcc\x81 a\xcc\x80\xcc\x81 combining marks",
      "漢字とかな、全角",
      "שלום עולם",
      "abc שלום 123 def",
      "مرحبا بالعالم 42",
      "family 👨‍👩‍👧 flag 🇸🇪 thumbs 👍🏽",
      "tab\there\t\tand there",
      "bad \xff bytes \xe0\x41 cut \xf0\x9f\x98",
      "",
  };
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  for (const auto& text : cases) {
    TextRun run;
    run.len = text.size();
    ShapedLine line = app.text_system().shape_line(text, 14, {run});
    std::vector<float> want = whole_line_positions(text, font);
    ASSERT_EQ(line.glyph_count() + 1, want.size()) << text;
    for (size_t i = 0; i < line.glyph_count(); ++i)
      EXPECT_EQ(line.glyph(i).x, want[i]) << text << " at glyph " << i;
    EXPECT_EQ(line.width, want.back()) << text;
  }
}

TEST(QtShaping, LongLinesAreShapedInBoundedPieces) {
  // Shaping cost is linear only if every piece is bounded: 200,000 characters of words,
  // of one unbroken word, of right-to-left words, and after an embedding.
  auto repeat = [](const QString& unit, qsizetype n) {
    QString s;
    while (s.size() < n) s += unit;
    return s;
  };
  const QString texts[] = {
      repeat("lorem ipsum dolor ", 200'000),
      repeat("x", 200'000),
      repeat(QString::fromUtf8("שלום עולם "), 200'000),
      QString(QChar(0x202b)) + repeat("a b ", 200'000),
      repeat(QString::fromUtf8("e\xcc\x81\xcc\x81"), 200'000),
  };
  for (const auto& text : texts) {
    std::vector<qsizetype> cuts = qt::shaping_cuts(text);
    qsizetype start = 0;
    for (qsizetype cut : cuts) {
      EXPECT_GT(cut, start);
      EXPECT_LE(cut - start, qt::kShapingPieceMax);
      // Never inside a grapheme.
      EXPECT_FALSE(text.at(cut).isLowSurrogate());
      EXPECT_FALSE(text.at(cut).isMark());
      start = cut;
    }
    EXPECT_LE(text.size() - start, qt::kShapingPieceMax);
  }
  // Words cut after a space; a short line is one piece.
  QString words = repeat("lorem ipsum dolor ", 10'000);
  for (qsizetype cut : qt::shaping_cuts(words)) EXPECT_EQ(words.at(cut - 1), u' ');
  EXPECT_TRUE(qt::shaping_cuts(repeat("ab ", qt::kShapingPiece)).empty());
}

// Where a line's characters would be if each piece were laid out on its own, with kerning off:
// what the text system gives a long line whose pieces need no shaping.
std::vector<float> per_piece_positions(std::string_view text, QFont font) {
  font.setKerning(false);
  QString qs = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::vector<qsizetype> ends = qt::shaping_cuts(qs);
  ends.push_back(qs.size());
  std::vector<float> xs;
  qreal offset = 0, width = 0;
  qsizetype from = 0;
  for (qsizetype to : ends) {
    QTextLayout layout(qs.mid(from, to - from), font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine tl = layout.createLine();
    tl.setLineWidth(1e6);
    layout.endLayout();
    for (qsizetype u = from; u < to; ++u)
      if (!qs.at(u).isLowSurrogate())
        xs.push_back(static_cast<float>(offset + tl.cursorToX(static_cast<int>(u - from))));
    width = offset + tl.naturalTextWidth();
    offset += tl.cursorToX(static_cast<int>(to - from));
    from = to;
  }
  xs.push_back(static_cast<float>(width));
  return xs;
}

TEST_F(QtBackend, LongSimpleLinesTakeEachCharactersOwnAdvance) {
  // Pieces of Latin, Greek, Cyrillic, CJK, Hangul syllables, digits and punctuation need no
  // shaping: each character at its own advance, as a per-piece layout without kerning puts it
  // (ligatures aside: the text has none). A line ending in spaces, and one font per run.
  std::string words;
  while (words.size() < 6'000)
    words +=
        "Hello, world. \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xd0\xba\xd0\xb8\xd1\x80 "
        "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x82\xab \xed\x95\x9c\xea\xb5\xad 12,345.67 (AV) "
        "\xe2\x80\x94 ";
  const std::string cases[] = {words + "end", words + "end  "};
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  for (const auto& text : cases) {
    TextRun run;
    run.len = text.size();
    ShapedLine line = app.text_system().shape_line(text, 14, {run});
    std::vector<float> want = per_piece_positions(text, font);
    ASSERT_EQ(line.glyph_count() + 1, want.size());
    for (size_t i = 0; i < line.glyph_count(); ++i)
      ASSERT_EQ(line.glyph(i).x, want[i]) << "at glyph " << i;
    EXPECT_EQ(line.width, want.back());
  }
}

TEST_F(QtBackend, ShapesALongLineInOrderAcrossPieces) {
  std::string text;
  while (text.size() < 20'000) text += "the quick brown fox é漢 ";
  TextRun run;
  run.len = text.size();
  ShapedLine line = app.text_system().shape_line(text, 14, {run});
  ASSERT_FALSE((line.glyph_count() == 0));
  EXPECT_EQ(line.glyph(0).x, 0);
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += tavlin_base::decode_utf8(text, i).length) ++count;
  ASSERT_EQ(line.glyph_count(), count);
  for (size_t i = 1; i < line.glyph_count(); ++i)
    ASSERT_GT(line.glyph(i).x, line.glyph(i - 1).x) << i;
  EXPECT_GT(line.width, line.glyph(line.glyph_count() - 1).x);
  // The sentence (26 bytes) is as wide every time it repeats, whichever piece it is in.
  float first = line.x_for_index(26);
  EXPECT_NEAR(line.x_for_index(26 * 700), 700 * first, 0.5);
}

// Bit for bit: every glyph, the extent, and the rows at a width.
void expect_same_line(const ShapedLine& got, const ShapedLine& want, const std::string& what) {
  ASSERT_EQ(got.text, want.text) << what;
  ASSERT_EQ(got.glyph_count(), want.glyph_count()) << what;
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.exact_width(), want.exact_width()) << what;
  EXPECT_EQ(got.ascent, want.ascent) << what;
  EXPECT_EQ(got.descent, want.descent) << what;
  ASSERT_EQ(got.pieces.size(), want.pieces.size()) << what;
  for (size_t p = 0; p < got.pieces.size(); ++p) {
    ASSERT_EQ(got.pieces[p].start, want.pieces[p].start) << what << " piece " << p;
    ASSERT_EQ(got.pieces[p].x, want.pieces[p].x) << what << " piece " << p;
  }
  size_t i = 0;
  for (auto a = got.glyphs_from(0), b = want.glyphs_from(0); !a.done(); a.next(), b.next(), ++i) {
    ASSERT_EQ(a.index(), b.index()) << what << " glyph " << i;
    ASSERT_EQ(a.x(), b.x()) << what << " glyph " << i;
  }
}

size_t common_prefix(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Edits one after the other on a long line: reshaped around each edit, the line and its rows
// are what shaping and wrapping the edited text afresh give, and pieces away from the edit are
// the previous line's own.
TEST_F(QtBackend, ReshapingAnEditedLongLineEqualsShapingItAfresh) {
  std::string text;
  // Plain words (no shaping), ligatures and marks (shaped), a long word (cut inside it).
  for (int i = 0; text.size() < 30'000; ++i) {
    text += "the quick brown fox jumps over the lazy dog ";
    if (i % 7 == 0) text += "office affine cafe\xcc\x81 na\xc3\xafve ";
    if (i % 53 == 0) text += std::string(1500, 'w') + " ";
  }
  struct Edit {
    const char* name;
    double at;  // fraction of the text
    size_t erase;
    std::string insert;
  };
  const Edit edits[] = {
      {"insert in the middle", 0.5, 0, "x"},
      {"insert again", 0.5, 0, "y"},
      {"delete one", 0.5, 1, ""},
      {"insert at the start", 0.0, 0, "A"},
      {"insert near the start", 0.001, 0, "B "},
      {"insert at the end", 1.0, 0, " end"},
      {"delete at the end", 0.99999, 5, ""},
      {"delete across pieces", 0.3, 5'000, ""},
      {"insert across many pieces", 0.6, 0, std::string(3'000, 'q') + " z z "},
      {"replace with a space", 0.4, 3, " "},
      {"insert a mark", 0.45, 0, "\xcc\x81"},
      {"insert a ligature", 0.55, 0, "fi"},
      {"insert right-to-left text", 0.7, 0, " \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "},
      {"insert a newline-free long word", 0.2, 0, std::string(2'000, 'm')},
      {"delete from the start", 0.0, 700, ""},
      {"delete to the end", 0.97, 100'000, ""},
  };
  auto& ts = app.text_system();
  const float width = 317;
  TextRun run;
  run.len = text.size();
  ShapedLine line = ts.shape_line(text, 14, {run});
  line.runs = {run};
  std::vector<size_t> rows = wrap_boundaries(line, width);
  for (const Edit& e : edits) {
    std::string next = text;
    size_t at = static_cast<size_t>(e.at * static_cast<double>(text.size()));
    while (at < next.size() && (static_cast<unsigned char>(next[at]) & 0xc0) == 0x80) ++at;
    next.erase(at, std::min(e.erase, next.size() - at));
    next.insert(std::min(at, next.size()), e.insert);
    const size_t prefix = common_prefix(text, next);
    size_t suffix = 0;
    while (suffix < std::min(text.size(), next.size()) - prefix &&
           text[text.size() - 1 - suffix] == next[next.size() - 1 - suffix])
      ++suffix;
    run.len = next.size();
    ShapedLine edited = ts.reshape_line(line, next, 14, {run}, prefix, suffix);
    edited.runs = {run};
    ShapedLine fresh = ts.shape_line(next, 14, {run});
    expect_same_line(edited, fresh, e.name);
    std::vector<size_t> edited_rows = rewrap_boundaries(line, rows, edited, width);
    EXPECT_EQ(edited_rows, wrap_boundaries(fresh, width)) << e.name;
    if (std::string(e.name) == "insert in the middle") {
      size_t shared = 0;
      for (const auto& p : edited.pieces)
        for (const auto& q : line.pieces) shared += p.glyphs == q.glyphs;
      EXPECT_GT(shared, line.pieces.size() - 16) << "reshaped more than around the edit";
    }
    text = std::move(next);
    line = std::move(edited);
    rows = std::move(edited_rows);
  }
}

// Records what the window's input-method translation asks of the focused field.
struct Recorder : InputHandler {
  std::vector<std::string> calls;
  Utf16Selection selected_range() override { return {{3, 3}, false}; }
  std::optional<Utf16Range> marked_range() override { return marked; }
  std::string text_for_range(Utf16Range, Utf16Range& adjusted) override {
    adjusted = {};
    return "";
  }
  void replace_text(std::optional<Utf16Range>, std::string_view text) override {
    calls.push_back("commit " + std::string(text));
    marked.reset();
  }
  void replace_and_mark(std::optional<Utf16Range>, std::string_view text,
                        std::optional<Utf16Range> selected) override {
    calls.push_back("mark " + std::string(text) +
                    (selected ? " @" + std::to_string(selected->start) : ""));
    marked = Utf16Range{3, 3 + text.size()};
  }
  void unmark() override {}
  std::optional<Bounds> bounds_for_range(Utf16Range, Bounds) override {
    return Bounds{{5, 6}, {1, 20}};
  }
  size_t index_for_point(Point) override { return 0; }
  std::optional<Utf16Range> marked;
};

struct ImeField {
  FocusHandle focus;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  struct Leaf : CustomElement {
    FocusHandle focus;
    std::shared_ptr<Recorder> recorder;
    Style request_layout(Window&, App&) override { return {}; }
    void paint(Bounds b, Window& w, App&) override { w.handle_input(focus, recorder, b); }
  };
  Element render(Window&, Context<ImeField>&) {
    auto leaf = std::make_shared<Leaf>();
    leaf->focus = focus;
    leaf->recorder = recorder;
    return div().track_focus(focus).size_full().child(custom(leaf));
  }
};

TEST(QtInput, InputMethodEventsReachTheFocusedField) {
  App app(qt::make_qt_platform());
  auto field = app.new_entity(ImeField{});
  Window& window = app.open_window({.bounds = Bounds{{0, 0}, {200, 40}}},
                                   [&](Window& w, App&) { w.set_root(field); });
  field.read(app).focus.focus(window);
  ui::detail::WindowBackend::draw(window);
  QWindow* qw = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (static_cast<uint64_t>(w->winId()) == window.native_id()) qw = w;
  ASSERT_TRUE(qw);

  QList<QInputMethodEvent::Attribute> attrs;
  attrs.append(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1));
  QInputMethodEvent compose(QString::fromUtf8("か"), attrs);
  QCoreApplication::sendEvent(qw, &compose);
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("漢"));
  QCoreApplication::sendEvent(qw, &commit);
  QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle);
  QCoreApplication::sendEvent(qw, &query);
  EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
  EXPECT_EQ(query.value(Qt::ImCursorRectangle).toRectF(), QRectF(5, 6, 1, 20));

  // Typed keys without a binding arrive as text; control characters never do.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QCoreApplication::sendEvent(qw, &typed);
  QKeyEvent control(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, QString(QChar(0x18)));
  QCoreApplication::sendEvent(qw, &control);
  EXPECT_EQ(field.read(app).recorder->calls,
            (std::vector<std::string>{"mark か @1", "commit 漢", "commit x"}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

struct WheelArea {
  std::shared_ptr<std::vector<ScrollWheelEvent>> seen =
      std::make_shared<std::vector<ScrollWheelEvent>>();
  Element render(Window&, Context<WheelArea>&) {
    return div().size_full().on_scroll_wheel(
        [seen = seen](const ScrollWheelEvent& e, Window&, App&) { seen->push_back(e); });
  }
};

TEST(QtInput, WheelNotchesReportLinesAndPrecisePixelsDoNot) {
  App app(qt::make_qt_platform());
  auto area = app.new_entity(WheelArea{});
  Window& window = app.open_window({.bounds = Bounds{{0, 0}, {200, 100}}},
                                   [&](Window& w, App&) { w.set_root(area); });
  ui::detail::WindowBackend::draw(window);
  QWindow* qw = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (static_cast<uint64_t>(w->winId()) == window.native_id()) qw = w;
  ASSERT_TRUE(qw);
  // One notch towards the user scrolls down (towards the end).
  QWheelEvent notch(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(qw, &notch);
  QWheelEvent precise(QPointF(10, 10), QPointF(10, 10), QPoint(0, -7), QPoint(0, -14), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(qw, &precise);
  const auto& seen = *area.read(app).seen;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].delta.y, 60);
  ASSERT_TRUE(seen[0].lines);
  EXPECT_EQ(*seen[0].lines, static_cast<float>(QGuiApplication::styleHints()->wheelScrollLines()));
  EXPECT_EQ(seen[1].delta.y, 7);
  EXPECT_FALSE(seen[1].lines);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

struct ClickArea {
  std::shared_ptr<std::vector<std::pair<MouseButton, int>>> seen =
      std::make_shared<std::vector<std::pair<MouseButton, int>>>();
  Element render(Window&, Context<ClickArea>&) {
    auto d = div().size_full();
    for (MouseButton b : {MouseButton::Left, MouseButton::Right})
      d.on_mouse_down(b, [seen = seen](const MouseDownEvent& e, Window&, App&) {
        seen->emplace_back(e.button, e.click_count);
      });
    return d;
  }
};

// Qt reports double clicks only; the backend counts on, so a third press in quick succession
// is a triple click (a text field selects the line).
TEST(QtInput, PressesInQuickSuccessionCountUp) {
  App app(qt::make_qt_platform());
  auto area = app.new_entity(ClickArea{});
  Window& window = app.open_window({.bounds = Bounds{{0, 0}, {200, 100}}},
                                   [&](Window& w, App&) { w.set_root(area); });
  ui::detail::WindowBackend::draw(window);
  QWindow* qw = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (static_cast<uint64_t>(w->winId()) == window.native_id()) qw = w;
  ASSERT_TRUE(qw);
  const auto interval =
      static_cast<ulong>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  auto click = [&](Qt::MouseButton button, QPointF at, ulong time) {
    QMouseEvent press(QEvent::MouseButtonPress, at, at, button, button, Qt::NoModifier);
    press.setTimestamp(time);
    QCoreApplication::sendEvent(qw, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, button, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(time + 1);
    QCoreApplication::sendEvent(qw, &release);
  };
  ulong t = 10'000;
  click(Qt::LeftButton, {20, 20}, t);
  click(Qt::LeftButton, {21, 20}, t += interval / 4);
  click(Qt::LeftButton, {21, 21}, t += interval / 4);
  click(Qt::LeftButton, {21, 21}, t += interval / 4);
  click(Qt::LeftButton, {21, 21}, t += interval * 2);    // too late: a new click
  click(Qt::LeftButton, {120, 60}, t += interval / 4);   // elsewhere
  click(Qt::RightButton, {120, 60}, t += interval / 4);  // another button
  using P = std::pair<MouseButton, int>;
  EXPECT_EQ(*area.read(app).seen, (std::vector<P>{{MouseButton::Left, 1},
                                                  {MouseButton::Left, 2},
                                                  {MouseButton::Left, 3},
                                                  {MouseButton::Left, 4},
                                                  {MouseButton::Left, 1},
                                                  {MouseButton::Left, 1},
                                                  {MouseButton::Right, 1}}));
}

}  // namespace
}  // namespace ui
