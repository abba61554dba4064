// Code and sums are set in the desktop's fixed-width font on the Qt backend: the calculator's
// sheet, the code tools' input, results and regex pattern.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessories/calculator.h"
#include "app/accessories/code_tools/code_tools.h"
#include "app/ai/ai.h"
#include "app/rates/exchange_rates.h"
#include "core/settings/global.h"
#include "core/theme/theme.h"
#include "store/database.h"
#include "store/queries.h"
#include "ui/qt/qt_platform.h"
#include "ui/window_detail.h"

namespace tavlin::accessories {
namespace {

using tavlin_core::theme::Appearance;
using tavlin_core::theme::ThemeKind;

constexpr std::string_view kNarrow = "iiiii", kWide = "MMMMM";

// The distance from the first to the last letter of `word` in `run`, which holds it.
float span(const ui::GlyphRun& run, std::string_view word) {
  const size_t at = run.text.find(word);
  return run.xs.at(at + word.size() - 1) - run.xs.at(at);
}

// Every run the window draws with the narrow or the wide word spans as much as the others of
// its size, and each word is drawn at least `places` times.
void expect_one_width(const ui::Window& window, size_t places) {
  const auto narrow = window.display_list().runs_containing(kNarrow);
  const auto wide = window.display_list().runs_containing(kWide);
  ASSERT_GE(narrow.size(), places);
  ASSERT_GE(wide.size(), places);
  std::map<float, float> width_at_size;
  for (const auto* runs : {&narrow, &wide})
    for (const ui::GlyphRun* run : *runs) {
      EXPECT_EQ(run->font.family, ui::kMonospaceFamily) << run->text;
      const float width = span(*run, runs == &narrow ? kNarrow : kWide);
      EXPECT_GT(width, 10);
      const float first = width_at_size.emplace(run->font_size, width).first->second;
      EXPECT_NEAR(width, first, 0.01f) << run->text << " at " << run->font_size << " px";
    }
}

class QtPanel : public ::testing::Test {
 protected:
  QtPanel() : app(ui::qt::make_qt_platform()) {
    tavlin_core::settings::Database db{tavlin_store::open_in_memory()};
    EXPECT_TRUE(db.connection.execute_batch("INSERT INTO settings VALUES ('fetch_rates', '0');"));
    app.set_global(tavlin_core::settings::load_settings(db));
    app.set_global(rates::load_rates(db.connection));
    app.set_global(std::move(db));
    app.set_global(tavlin_core::theme::build_theme(ThemeKind::System, Appearance::Light));
    app.set_global(ai::Ai{});
  }
  ~QtPanel() override { QCoreApplication::processEvents(); }

  template <class V>
  ui::Window& show(const ui::Entity<V>& view) {
    ui::Window& window = app.open_window({.bounds = ui::Bounds{{0, 0}, {720, 480}}},
                                         [&](ui::Window& w, ui::App&) { w.set_root(view); });
    settle(window);
    return window;
  }
  void settle(ui::Window& window) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ui::detail::WindowBackend::draw(window);
  }

  ui::App app;
};

TEST_F(QtPanel, TheInterfaceFontIsProportional) {
  // What makes the checks below tell a fixed-width font from another.
  auto width = [&](std::string_view word) {
    ui::TextRun run;
    run.len = word.size();
    return app.text_system().shape_line(word, 13, {run}).width;
  };
  EXPECT_LT(width(kNarrow) * 2, width(kWide));
}

TEST_F(QtPanel, TheSheetIsSetInAFixedWidthFont) {
  auto calc =
      calculator::new_calculator(app, std::string(kNarrow) + " = 1\n" + std::string(kWide) + " = 2",
                                 {".", " "}, "http://127.0.0.1:9");
  ui::Window& window = show(calc);
  expect_one_width(window, 1);
}

TEST_F(QtPanel, CodeToolsSetInputResultsAndPatternInAFixedWidthFont) {
  auto tools = code_tools::CodeTools::create(app);
  ui::Window& window = show(tools);
  auto put = [&](ui::Entity<editor::Editor> field, const std::string& text) {
    field.update(app, [&](editor::Editor& e, editor::Editor::Cx& cx) {
      e.replace_range(0, e.text().size(), text, false, cx);
    });
    settle(window);
  };
  using code_tools::CodeTool;
  const std::string json = "[\"" + std::string(kNarrow) + "\", \"" + std::string(kWide) + "\"]";
  put(tools.update(app, [](auto& c, auto& cx) { return c.input_editor(CodeTool::Json, cx); }),
      json);
  // The input and at least one result row.
  expect_one_width(window, 2);

  tools.update(app, [&](code_tools::CodeTools& c, code_tools::CodeTools::Cx& cx) {
    c.select_tool(CodeTool::Regex, window, cx);
  });
  put(tools.read(app).pattern_editor, std::string(kNarrow) + "|" + std::string(kWide));
  put(tools.update(app, [](auto& c, auto& cx) { return c.input_editor(CodeTool::Regex, cx); }),
      std::string(kNarrow) + " " + std::string(kWide));
  // The pattern, the text and the match rows.
  expect_one_width(window, 3);
}

}  // namespace
}  // namespace tavlin::accessories
