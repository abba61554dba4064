// An app for a benchmark that draws frames: on the toolkit's test backend, or on Qt with
// the offscreen platform, so that one run shows both costs.
#pragma once

#include <QtGlobal>
#include <memory>

#include "ui/qt/qt_platform.h"
#include "ui/testing/test_platform.h"
#include "ui/window.h"
#include "ui/window_detail.h"

namespace tavlin_bench {

struct BenchApp {
  std::unique_ptr<ui::testing::TestApp> test;
  std::unique_ptr<ui::App> qt;
  ui::App* app = nullptr;
  ui::Window* window = nullptr;  // the scene's own, once it has opened it

  explicit BenchApp(bool use_qt) {
    if (use_qt) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      qt = std::make_unique<ui::App>(ui::qt::make_qt_platform());
      app = qt.get();
    } else {
      test = std::make_unique<ui::testing::TestApp>();
      app = &test->app();
    }
  }

  // Everything pending run and the window drawn.
  void frame() {
    if (test)
      test->run_until_parked();
    else
      ui::detail::WindowBackend::draw(*window);
  }
};

}  // namespace tavlin_bench
