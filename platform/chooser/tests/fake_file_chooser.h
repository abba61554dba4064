// A stand-in for the portal's file chooser, for tests on a session bus of their own: it
// answers each request as it is told (a folder, a URI, a cancel, a refusal, or never) and
// tells what it was asked.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace tavlin_platform::chooser {

class FakeFileChooser : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
  Q_PROPERTY(uint version READ version)

 public:
  // `answer`: "pick:{path}", "uri:{uri}", "cancel", "refuse" or "never".
  FakeFileChooser(QObject* portal, QString answer);
  uint version() const { return 4; }

 public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString& parent_window, const QString& title,
                           const QVariantMap& options, const QDBusMessage& message);
  // The test's remote control: how the next requests are answered, and the last request as
  // "key=value" lines.
  void SetAnswer(const QString& answer);
  QString LastRequest() const { return last_; }

 private:
  QString answer_;
  QString last_;
};

// Runs the portal stand-in with the colour-scheme setting `scheme` and, unless `answer` is
// "none", the file chooser, until it is killed; it owns the portal's name on the session
// bus. Exits with status 1 when it cannot.
[[noreturn]] void run_fake_chooser_portal(uint scheme, const QString& answer);

}  // namespace tavlin_platform::chooser
