// Runs under dbus-run-session: the folder chooser asks a stand-in portal on the session
// bus, and falls back to Qt's dialog where the portal offers no chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileDialog>
#include <QMetaObject>
#include <QTimer>
#include <QWindow>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/chooser/folder_chooser.h"
#include "platform/chooser/portal_chooser.h"
#include "testing/qt_spin.h"
#include "testing/temp_dir.h"

namespace tavlin_platform::chooser {
namespace {

namespace fs = std::filesystem;
// What a chooser answered: none while no answer has come.
using Answer = std::optional<std::optional<fs::path>>;
// Wraps a folder, or nothing, as an answer that came, so a cancel, answered(nullopt), differs from
// no answer at all.
Answer answered(std::optional<fs::path> folder) { return Answer(std::move(folder)); }

// One application for the whole process, shared by every test; the attribute makes the fallback a
// QFileDialog widget that activeModalWidget can find.
QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "portal_chooser_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  return app;
}

using tavlin_testing::spin_until;

bool portal_on_bus() {
  return QDBusConnection::sessionBus()
      .interface()
      ->isServiceRegistered("org.freedesktop.portal.Desktop")
      .value();
}

// The stand-in portal as a program of its own, answering `answer`.
struct Portal {
  pid_t pid = -1;
  explicit Portal(const char* answer) {
    // The child runs the portal program with only ANSWER, so its colour scheme is the default; if
    // exec fails it exits with 127, and the wait for the bus name below then fails the
    // expectation.
    pid = ::fork();
    if (pid == 0) {
      ::execl(FAKE_CHOOSER_PORTAL, FAKE_CHOOSER_PORTAL, answer, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    EXPECT_TRUE(spin_until(portal_on_bus));
  }
  ~Portal() { stop(); }
  void stop() {
    // Kills and reaps the portal program, then waits until its name has left the bus, so the next
    // test cannot reach it.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    spin_until([] { return !portal_on_bus(); });
  }
  void set_answer(const QString& answer) {
    call("SetAnswer", {answer});
  }
  QString last_request() {
    QDBusMessage reply = call("LastRequest", {});
    return reply.arguments().value(0).toString();
  }
  // Goes to the same service, path and interface as the chooser, which is where the fake's
  // SetAnswer and LastRequest are exported.
  QDBusMessage call(const char* method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                    "/org/freedesktop/portal/desktop",
                                                    "org.freedesktop.portal.FileChooser", method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m);
  }
};

// Opens the chooser and waits for its answer; `act` runs if Qt's dialog comes up.
Answer choose(const std::optional<fs::path>& start,
                                              QWindow* owner = nullptr,
                                              std::function<void(QFileDialog&)> act = nullptr) {
  Answer answer;
  bool dialog_seen = false;
  open_folder_chooser("Choose the calendars folder", "Use Folder", start, owner,
                      [&](std::optional<fs::path> folder) { answer = std::move(folder); });
  // `act` runs at most once, on the first modal QFileDialog; without `act` the dialog is rejected
  // so the wait can end, and the check below then fails because no dialog was expected.
  spin_until([&] {
    if (answer) return true;
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog && !dialog_seen) {
      dialog_seen = true;
      if (act) act(*dialog);
      else dialog->reject();
    }
    return false;
  });
  // The closed dialog's deferred deletion runs here, before the next chooser opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialog_seen, act != nullptr);
  return answer;
}

TEST(PortalChooser, TheDesktopsChooserOpensInTheFolderAndAnswersWithTheOneChosen) {
  qt_app();
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  tavlin_testing::TempDir dir;
  fs::create_directories(dir / "cals/work");
  Portal portal(("pick:" + (dir / "cals/work").string()).c_str());

  EXPECT_EQ(choose(dir / "cals"), answered(dir / "cals/work"));
  const QString asked = portal.last_request();
  // An empty parent_window line shows that no owner sent no window handle.
  for (const QString& line :
       {QString("title=Choose the calendars folder"), QString("accept_label=Use Folder"),
        QString("directory=true"), QString("multiple=false"), QString("modal=false"),
        QString("parent_window=\n"),
        "current_folder=" + QString::fromStdString((dir / "cals").string()) + "\n"})
    EXPECT_TRUE(asked.contains(line)) << line.toStdString() << " in\n" << asked.toStdString();

  // With an owner the chooser is modal to it.
  QWindow owner;
  owner.create();
  EXPECT_EQ(choose(std::nullopt, &owner), answered(dir / "cals/work"));
  EXPECT_TRUE(portal.last_request().contains("modal=true"));
  // Without a start folder the current_folder option is left out.
  EXPECT_FALSE(portal.last_request().contains("current_folder"));
}

TEST(PortalChooser, CancelsAndOddAnswersGiveNothing) {
  qt_app();
  Portal portal("cancel");
  EXPECT_EQ(choose("/"), answered(std::nullopt));
  // A scheme other than file, a remote host, a relative path, an empty URI and an escaped NUL each
  // give nothing.
  for (const char* uri : {"uri:sftp://host/home/kari", "uri:file://host/home/kari",
                          "uri:file:relative", "uri:", "uri:file:///a%00b"}) {
    portal.set_answer(uri);
    EXPECT_EQ(choose("/"), answered(std::nullopt)) << uri;
  }
  // Bytes that are not UTF-8 stay as the URI escapes them; localhost is this host.
  portal.set_answer("uri:file://localhost/tmp/Kal%E6nder%20b");
  // %E6 decodes to that single byte and %20 to a space; the path is kept as bytes, not re-encoded.
  EXPECT_EQ(choose("/"), answered(fs::path("/tmp/Kal\xe6nder b")));
}

TEST(PortalChooser, APortalThatEndsWhileItsChooserIsOpenCountsAsACancel) {
  qt_app();
  Portal portal("never");
  Answer answer;
  open_folder_chooser("Choose the notes folder", "", std::nullopt, nullptr,
                      [&](std::optional<fs::path> folder) { answer = std::move(folder); });
  // Once the fake has recorded the request, the chooser is open and waiting for an answer that
  // "never" will not send.
  ASSERT_TRUE(spin_until([&] { return !portal.last_request().isEmpty(); }));
  EXPECT_FALSE(answer);
  // The portal leaving the bus ends the open chooser with nothing as its answer.
  portal.stop();
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);
}

// No chooser on the bus, a portal without one, or one that refuses: Qt's dialog, in the
// folder asked for.
TEST(PortalChooser, WithoutThePortalsChooserQtsDialogOpens) {
  qt_app();
  tavlin_testing::TempDir dir;
  fs::create_directories(dir / "cals/home");
  auto pick = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (dir / "cals").string());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Choose the calendars folder");
    // In a folder, with nothing selected, the dialog answers with that folder.
    dialog.setDirectory(QString::fromStdString((dir / "cals/home").string()));
    QMetaObject::invokeMethod(&dialog, "accept");
  };
  const Answer home = answered(dir / "cals/home");
  // Three cases give Qt's dialog: no portal on the bus, a portal with no FileChooser interface,
  // and one that refuses.
  EXPECT_EQ(choose(dir / "cals", nullptr, pick), home);
  {
    Portal settings_only("none");
    EXPECT_EQ(choose(dir / "cals", nullptr, pick), home);
  }
  Portal refusing("refuse");
  EXPECT_EQ(choose(dir / "cals", nullptr, pick), home);
  // The refusing portal did record the request, so the portal was asked before the fallback
  // opened.
  EXPECT_TRUE(refusing.last_request().contains("title=Choose the calendars folder"));
}

TEST(PortalChooser, TheOptionsCarryTheFolderAsBytes) {
  PortalRequest request{"Choose", "", fs::path("/home/kari/Kal\xe6nder"), {}, true};
  const QVariantMap options = portal_options(request, "t1");
  // The 19 bytes of the path are passed through as they are, plus a closing NUL: 20 bytes.
  EXPECT_EQ(options.value("current_folder").toByteArray(),
            QByteArray("/home/kari/Kal\xe6nder\0", 20));
  EXPECT_EQ(options.value("handle_token").toString(), "t1");
  // An empty accept label leaves the option out, so the chooser uses its own word.
  EXPECT_FALSE(options.contains("accept_label"));
}

}  // namespace
}  // namespace tavlin_platform::chooser
