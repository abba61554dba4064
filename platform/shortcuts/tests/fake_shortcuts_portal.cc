/*
 * Implements a fake GlobalShortcuts portal for tests: three adaptors on the FakeShortcutsPortal
 * object forward D-Bus calls to its methods, and a SessionObject forwards Close on the session's
 * own path. The portal keeps at most one session at a time (session_, with client_ as its owner),
 * and bind_shortcuts only succeeds after create_session has made that session. Each request is
 * answered at once with its handle path, and its Response follows on a later event-loop turn, or
 * waits in held_ until release. The control interface lets the test press the shortcut, change its
 * trigger, end the session and read the ordered log_.
 */
#include "platform/shortcuts/tests/fake_shortcuts_portal.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <utility>

#include "platform/shortcuts/global_shortcut.h"

namespace tavlin_platform::shortcuts::testing {

namespace {

// The interfaces the portal exports on its object, each an adaptor of the stand-in.
class ShortcutsAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ version)

 public:
  // The adaptor is parented to the portal, so registering the portal with ExportAdaptors exposes
  // these slots and the version property on its path.
  explicit ShortcutsAdaptor(FakeShortcutsPortal* portal)
      : QDBusAbstractAdaptor(portal), portal_(portal) {}
  uint version() const { return portal_->version(); }

 public Q_SLOTS:
  // Qt D-Bus fills the trailing QDBusMessage with the incoming call and leaves it out of the
  // method's signature; its sender names the paths and the session's owner.
  QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
    return portal_->create_session(options, message);
  }
  QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                const QList<tavlin_platform::shortcuts::PortalShortcut>& shortcuts,
                                const QString& parent_window, const QVariantMap& options,
                                const QDBusMessage& message) {
    return portal_->bind_shortcuts(session, shortcuts, parent_window, options, message);
  }
  // The options dictionary is accepted for the signature but ignored.
  void ConfigureShortcuts(const QDBusObjectPath& session, const QString& parent_window,
                          const QVariantMap&, const QDBusMessage& message) {
    portal_->configure_shortcuts(session, parent_window, message);
  }

 private:
  FakeShortcutsPortal* portal_;
};

class RegistryAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")

 public:
  explicit RegistryAdaptor(FakeShortcutsPortal* portal)
      : QDBusAbstractAdaptor(portal), portal_(portal) {}

 public Q_SLOTS:
  // Returning without a delayed reply lets Qt send the empty reply at once; register_app may hold
  // it instead.
  void Register(const QString& app_id, const QVariantMap&, const QDBusMessage& message) {
    portal_->register_app(app_id, message);
  }

 private:
  FakeShortcutsPortal* portal_;
};

class ControlAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tavlin.test.FakeShortcuts")

 public:
  explicit ControlAdaptor(FakeShortcutsPortal* portal)
      : QDBusAbstractAdaptor(portal), portal_(portal) {}

 public Q_SLOTS:
  void Press(const QString& token) { portal_->press(token); }
  void Change(const QString& trigger) { portal_->change(trigger); }
  void EndSession() { portal_->end_session(); }
  void Release() { portal_->release(); }
  QStringList Log() { return portal_->log(); }
  // The session's path and the unique name of its owner.
  QStringList Session() { return {portal_->session(), portal_->client()}; }

 private:
  FakeShortcutsPortal* portal_;
};

// A session object: the client may close it.
class SessionObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

 public:
  // Registered at its own session path with ExportAllSlots, so a Close call on that path reaches
  // close_session, which ignores any path but the current one.
  SessionObject(FakeShortcutsPortal* portal, QString path)
      : QObject(portal), portal_(portal), path_(std::move(path)) {}

 public Q_SLOTS:
  void Close() { portal_->close_session(path_); }

 private:
  FakeShortcutsPortal* portal_;
  QString path_;
};

}  // namespace

// The list types must be known to Qt D-Bus before any BindShortcuts call, since its slot takes a
// PortalShortcutList; the adaptors are owned by this object.
FakeShortcutsPortal::FakeShortcutsPortal(FakeOptions options) : options_(std::move(options)) {
  register_shortcut_types();
  new ShortcutsAdaptor(this);
  new RegistryAdaptor(this);
  new ControlAdaptor(this);
}

// For example, the sender ":1.42" loses its colon and gets underscores ("1_42"), and with
// handle_token "t1" the path is kPortalPath/request/1_42/t1. With no token, "fake" plus the next
// serial_ is used; that counter is shared with press's timestamps.
QString FakeShortcutsPortal::path_for(const char* kind, const QDBusMessage& message,
                                      const QVariantMap& options, const char* token_key) {
  QString sender = message.service();
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  QString token = options.value(QLatin1String(token_key)).toString();
  if (token.isEmpty()) token = QStringLiteral("fake%1").arg(++serial_);
  return QStringLiteral("%1/%2/%3/%4").arg(kPortalPath, QLatin1String(kind), sender, token);
}

void FakeShortcutsPortal::send_to_client(QDBusMessage signal) {
  QDBusConnection::sessionBus().send(signal);
}

// The lambda copies everything it sends, so it can still run after this call has returned, when it
// is held.
void FakeShortcutsPortal::respond(const char* kind, const QString& client, const QString& request,
                                  uint response, const QVariantMap& results) {
  auto send = [=, this] {
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        client, request, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"));
    signal << response << results;
    send_to_client(signal);
  };
  // Only requests of the kind named by the hold option are queued, in order; the rest are answered
  // on the next loop turn.
  if (options_.hold == QLatin1String(kind)) {
    held_.push_back(send);
    return;
  }
  // After the call's reply, as the portal answers.
  QTimer::singleShot(0, this, send);
}

// The hold is cleared first, so later requests answer directly. std::exchange empties held_ before
// the queued sends run.
void FakeShortcutsPortal::release() {
  options_.hold.clear();
  log_ << QStringLiteral("release");
  for (auto& send : std::exchange(held_, {})) send();
}

QDBusObjectPath FakeShortcutsPortal::create_session(const QVariantMap& options,
                                                    const QDBusMessage& message) {
  log_ << QStringLiteral("create");
  const QString request = path_for("request", message, options, "handle_token");
  const QString session = path_for("session", message, options, "session_handle_token");
  // A second CreateSession replaces the current session, closing it first; the log then shows
  // "close" before the new session takes over.
  if (!session_.isEmpty()) close_session(session_);
  auto* object = new SessionObject(this, session);
  QDBusConnection::sessionBus().registerObject(session, object, QDBusConnection::ExportAllSlots);
  // Later Activated, ShortcutsChanged and Closed signals are targeted at this sender.
  client_ = message.service();
  session_ = session;
  // A string, as the portal sends it.
  respond("create", client_, request, 0, {{QStringLiteral("session_handle"), session}});
  return QDBusObjectPath(request);
}

QDBusObjectPath FakeShortcutsPortal::bind_shortcuts(const QDBusObjectPath& session,
                                                    const PortalShortcutList& shortcuts,
                                                    const QString&, const QVariantMap& options,
                                                    const QDBusMessage& message) {
  const QString request = path_for("request", message, options, "handle_token");
  // Every requested shortcut is logged before the checks, so even a rejected bind shows what was
  // asked.
  for (const PortalShortcut& s : shortcuts)
    log_ << QStringLiteral("bind %1 %2 (%3)")
                .arg(s.id, s.options.value(QStringLiteral("preferred_trigger")).toString(),
                     s.options.value(QStringLiteral("description")).toString());
  // A stale or unknown session path, or an empty list, gets response 2 with no results.
  if (session.path() != session_ || shortcuts.isEmpty()) {
    respond("bind", message.service(), request, 2, {});
    return QDBusObjectPath(request);
  }
  if (options_.bind_response != 0) {
    respond("bind", message.service(), request, options_.bind_response, {});
    return QDBusObjectPath(request);
  }
  // Only the first shortcut is kept; press and change report on its id alone.
  shortcut_id_ = shortcuts.front().id;
  trigger_ = options_.answer.isEmpty()
                 ? shortcuts.front().options.value(QStringLiteral("preferred_trigger")).toString()
                 : options_.answer;
  PortalShortcutList bound{{shortcut_id_,
                            {{QStringLiteral("description"),
                              shortcuts.front().options.value(QStringLiteral("description"))},
                             {QStringLiteral("trigger_description"), trigger_}}}};
  respond("bind", message.service(), request, 0,
          {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
  return QDBusObjectPath(request);
}

void FakeShortcutsPortal::configure_shortcuts(const QDBusObjectPath& session,
                                              const QString& parent_window,
                                              const QDBusMessage& message) {
  // A call on another session is logged with a marker but still answered according to the
  // configure option.
  log_ << QStringLiteral("configure %1%2")
              .arg(parent_window, session.path() == session_ ? "" : " (another session)");
  // In the Open case the method returns normally, so Qt sends the empty reply itself.
  switch (options_.configure) {
    case FakeOptions::Configure::Open:
      return;
    case FakeOptions::Configure::Error:
      // As xdg-desktop-portal passes on the refusal of a desktop without the dialog.
      message.setDelayedReply(true);
      QDBusConnection::sessionBus().send(message.createErrorReply(
          QDBusError::UnknownMethod, QStringLiteral("No such method 'ConfigureShortcuts'")));
      return;
    case FakeOptions::Configure::Silent:
      message.setDelayedReply(true);  // and never answered
      return;
  }
}

void FakeShortcutsPortal::register_app(const QString& app_id, const QDBusMessage& message) {
  log_ << QStringLiteral("register %1").arg(app_id);
  // Unless registration is held, Qt replies at once; otherwise the reply is built now and sent
  // when release runs.
  if (options_.hold != QLatin1String("register")) return;
  message.setDelayedReply(true);
  held_.push_back([reply = message.createReply()] { QDBusConnection::sessionBus().send(reply); });
}

void FakeShortcutsPortal::close_session(const QString& path) {
  // Paths of earlier or unknown sessions are ignored, so a repeated Close does nothing.
  if (path != session_) return;
  log_ << QStringLiteral("close");
  QDBusConnection::sessionBus().unregisterObject(session_);
  session_.clear();
}

void FakeShortcutsPortal::press(const QString& token) {
  if (session_.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createTargetedSignal(
      client_, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"));
  QVariantMap options;
  if (!token.isEmpty()) options.insert(QStringLiteral("activation_token"), token);
  // The timestamp is the next serial_, and activation_token is included only when the test passed
  // a non-empty token.
  signal << QVariant::fromValue(QDBusObjectPath(session_)) << shortcut_id_
         << QVariant::fromValue(qulonglong(++serial_)) << options;
  send_to_client(signal);
}

void FakeShortcutsPortal::change(const QString& trigger) {
  if (session_.isEmpty()) return;
  // The stored trigger follows the change, and the signal carries only trigger_description for the
  // bound id.
  trigger_ = trigger;
  QDBusMessage signal = QDBusMessage::createTargetedSignal(
      client_, kPortalPath, kShortcutsInterface, QStringLiteral("ShortcutsChanged"));
  PortalShortcutList changed{{shortcut_id_, {{QStringLiteral("trigger_description"), trigger}}}};
  signal << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(changed);
  send_to_client(signal);
}

// Unlike close_session, this emits Closed from the session path before unregistering it, as a
// desktop ending the session would, and writes nothing to the log.
void FakeShortcutsPortal::end_session() {
  if (session_.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createTargetedSignal(
      client_, session_, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Closed"));
  signal << QVariantMap();
  send_to_client(signal);
  QDBusConnection::sessionBus().unregisterObject(session_);
  session_.clear();
}

void run_fake_shortcuts_portal(FakeOptions options) {
  int argc = 1;
  char name[] = "fake_shortcuts_portal";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  FakeShortcutsPortal portal(std::move(options));
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object is exported before the name is claimed, so a client that sees the name can already
  // call it; either failure exits with status 1.
  if (!bus.registerObject(kPortalPath, &portal, QDBusConnection::ExportAdaptors) ||
      !bus.registerService(kPortalService))
    ::_exit(1);
  QCoreApplication::exec();
  ::_exit(0);
}

}  // namespace tavlin_platform::shortcuts::testing

#include "fake_shortcuts_portal.moc"
