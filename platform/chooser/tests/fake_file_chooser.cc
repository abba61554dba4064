/*
 * Gives the fake portal object a FileChooser interface whose OpenFile records each call and
 * answers it as `answer_` says, and runs that portal as a program of its own. OpenFile writes the
 * call into `last_` as key=value lines and names the request object from the caller's unique bus
 * name and the handle_token option. It then sends an error reply, returns without ever answering,
 * or sends the Response signal before its own reply goes out. run_fake_chooser_portal exports the
 * portal and its adaptors at the portal path, takes the service name, and serves until killed.
 */
#include "platform/chooser/tests/fake_file_chooser.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QUrl>
#include <QVariant>

#include <unistd.h>

#include "platform/desktop/tests/fake_portal.h"

namespace tavlin_platform::chooser {

FakeFileChooser::FakeFileChooser(QObject* portal, QString answer)
    : QDBusAbstractAdaptor(portal), answer_(std::move(answer)) {}

void FakeFileChooser::SetAnswer(const QString& answer) { answer_ = answer; }

QDBusObjectPath FakeFileChooser::OpenFile(const QString& parent_window, const QString& title,
                                          const QVariantMap& options,
                                          const QDBusMessage& message) {
  last_ = "parent_window=" + parent_window + "\ntitle=" + title + "\n";
  for (auto it = options.begin(); it != options.end(); ++it) {
    QString value = it.value().toString();
    if (it.key() == "current_folder") {
      QByteArray bytes = it.value().toByteArray();
      // current_folder comes as NUL-terminated bytes: "/a\0" is recorded as "/a", while "/a"
      // without the NUL becomes "/a (no NUL)", so a test can see a missing terminator.
      const bool terminated = bytes.endsWith('\0');
      if (terminated) bytes.chop(1);
      value = QString::fromUtf8(bytes) + (terminated ? "" : " (no NUL)");
    }
    last_ += it.key() + "=" + value + "\n";
  }
  // A caller with the unique name ":1.42" gets "1_42", so the path is
  // .../request/1_42/{handle_token}.
  QString sender = message.service().mid(1);
  sender.replace('.', '_');
  const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                       options.value("handle_token").toString();
  if (answer_ == "refuse") {
    // The error has to be the only reply, so Qt is told not to send the empty path returned below
    // as one.
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(
        message.createErrorReply("org.freedesktop.portal.Error.Failed", "no chooser here"));
    return {};
  }
  if (answer_ == "never") return QDBusObjectPath(path);
  // Answered before the call returns, as a quick portal may: only a caller that listened
  // before calling hears it.
  uint response = 1;
  QVariantMap results;
  if (answer_.startsWith("pick:")) {
    response = 0;
    results.insert("uris", QStringList{QUrl::fromLocalFile(answer_.mid(5)).toString(
                               QUrl::FullyEncoded)});
  } else if (answer_.startsWith("uri:")) {
    response = 0;
    results.insert("uris", QStringList{answer_.mid(4)});
  }
  QDBusMessage signal =
      QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
  signal << response << results;
  QDBusConnection::sessionBus().send(signal);
  return QDBusObjectPath(path);
}

void run_fake_chooser_portal(uint scheme, const QString& answer) {
  int argc = 1;
  char name[] = "fake_chooser_portal";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  appearance::FakePortal portal;
  portal.scheme = scheme;
  if (answer != "none") new FakeFileChooser(&portal, answer);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(appearance::kPortalPath, &portal,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors) ||
      !bus.registerService(appearance::kPortalService))
    ::_exit(1);
  QCoreApplication::exec();
  ::_exit(0);
}

}  // namespace tavlin_platform::chooser
