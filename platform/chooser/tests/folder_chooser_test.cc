#include "platform/chooser/folder_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMetaObject>
#include <QTimer>
#include <QWindow>

#include "testing/temp_dir.h"

namespace tavlin_platform {
namespace {

namespace fs = std::filesystem;

// The widgets application of one test; it goes before the process's statics do.
struct WidgetsApp {
  int argc = 1;
  char name[12] = "tavlin-test";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  // The offscreen platform has no portal: Qt's own dialog stands in.
  WidgetsApp() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
};

// Opens the chooser, lets `act` answer it once it is up, as a user would, and runs the
// event loop until the answer has come: the answer, or "no answer" when none came.
std::optional<std::optional<fs::path>> run_chooser(const std::optional<fs::path>& start,
                                                   QWindow* owner,
                                                   std::function<void(QFileDialog&)> act) {
  std::optional<std::optional<fs::path>> answer;
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
  open_folder_chooser("Choose calendars", "Use Folder", start, owner,
                      [&](std::optional<fs::path> folder) { answer = std::move(folder); });
  QElapsedTimer guard;
  guard.start();
  while (!answer && guard.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // The closed dialog deletes itself later; it must go before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return answer;
}

TEST(FolderChooser, AnswersWithTheChosenFolderOrNothing) {
  WidgetsApp qt;
  tavlin_testing::TempDir dir;
  fs::create_directories(dir / "cals" / "work");

  auto chosen = run_chooser(dir / "cals", nullptr, [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (dir / "cals").string());
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Use Folder");
    dialog.selectFile(QString::fromStdString((dir / "cals" / "work").string()));
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, dir / "cals" / "work");

  auto cancelled = run_chooser(dir.path(), nullptr, [](QFileDialog& dialog) { dialog.reject(); });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, std::nullopt);
}

// The panel floats above other windows: its chooser must be its dialog, and float too.
TEST(FolderChooser, BelongsToItsOwnerAndFloatsWithIt) {
  WidgetsApp qt;
  QWindow owner;
  owner.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  owner.create();
  tavlin_testing::TempDir dir;

  auto answer = run_chooser(std::nullopt, &owner, [&](QFileDialog& dialog) {
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), &owner);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_NE(dialog.windowModality(), Qt::NonModal);
    dialog.reject();
  });
  EXPECT_TRUE(answer);

  // Without an owner it is an ordinary window.
  answer = run_chooser(dir.path(), nullptr, [&](QFileDialog& dialog) {
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog.reject();
  });
  EXPECT_TRUE(answer);
}

}  // namespace
}  // namespace tavlin_platform
