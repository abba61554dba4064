#include "platform/chooser/folder_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QTimer>

#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

QApplication& widgets_app() {
  static int argc = 1;
  static char name[] = "tavlin-test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Answers the chooser once it is open, as a user would.
void answer_chooser(std::function<void(QFileDialog&)> answer) {
  QTimer::singleShot(0, [answer = std::move(answer)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
  });
}

TEST(FolderChooser, ReturnsTheChosenFolderOrNothing) {
  widgets_app();
  // The offscreen platform has no portal: Qt's own dialog stands in.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  tavlin_testing::TempDir dir;
  std::filesystem::create_directories(dir / "cals" / "work");

  answer_chooser([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (dir / "cals").string());
    dialog.selectFile(QString::fromStdString((dir / "cals" / "work").string()));
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  EXPECT_EQ(choose_folder("Choose calendars", dir / "cals"), dir / "cals" / "work");

  answer_chooser([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(choose_folder("Choose calendars", dir.path()), std::nullopt);
}

}  // namespace
}  // namespace tavlin_platform
