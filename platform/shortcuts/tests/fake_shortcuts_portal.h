// A stand-in for xdg-desktop-portal's GlobalShortcuts and host Registry interfaces, for
// tests on a session bus of their own. It answers as the portal does (the call's reply with
// the request's handle, then the Request's Response) and, when the test asks over its
// control interface, presses the shortcut, changes its key or closes the session. It can
// keep a request's Response back until the test releases it, as a portal that hangs (or
// waits on a dialog) does, and fail its dialog. It logs what it was asked, in order, for the
// test to read.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/shortcuts/shortcut_list.h"

namespace tavlin_platform::shortcuts::testing {

inline constexpr const char* kControlInterface = "org.tavlin.test.FakeShortcuts";

struct FakeOptions {
  uint version = 2;
  // What the desktop says triggers the shortcut; empty repeats the preferred trigger.
  QString answer;
  // The bind's response: 0 bound, 1 the user said no, 2 failed.
  uint bind_response = 0;
  // "create" or "bind": the Responses of those requests wait for the test's Release (their
  // calls are answered at once with the request's handle, as the portal answers them).
  // "register": the answer to the host registry's Register waits, and with it every question
  // after it, as from a portal that is slow to start.
  QString hold;
  // How ConfigureShortcuts answers: its dialog opens; an error, as from a portal whose
  // desktop has no such dialog; or no answer at all.
  enum class Configure : uint8_t { Open, Error, Silent } configure = Configure::Open;
};

class FakeShortcutsPortal : public QObject {
  Q_OBJECT

 public:
  explicit FakeShortcutsPortal(FakeOptions options);

  // The portal's side.
  QDBusObjectPath create_session(const QVariantMap& options, const QDBusMessage& message);
  QDBusObjectPath bind_shortcuts(const QDBusObjectPath& session,
                                 const PortalShortcutList& shortcuts, const QString& parent_window,
                                 const QVariantMap& options, const QDBusMessage& message);
  void configure_shortcuts(const QDBusObjectPath& session, const QString& parent_window,
                           const QDBusMessage& message);
  void register_app(const QString& app_id, const QDBusMessage& message);
  void close_session(const QString& path);
  uint version() const { return options_.version; }

  // The test's side.
  void press(const QString& token);
  void change(const QString& trigger);
  void end_session();
  // Sends the answers held back, and holds no more.
  void release();
  QStringList log() const { return log_; }
  QString session() const { return session_; }
  QString client() const { return client_; }

 private:
  QString path_for(const char* kind, const QDBusMessage& message, const QVariantMap& options,
                   const char* token_key);
  // `kind` is "create" or "bind", for the option that holds its Response back.
  void respond(const char* kind, const QString& client, const QString& request, uint response,
               const QVariantMap& results);
  void send_to_client(QDBusMessage signal);

  FakeOptions options_;
  QStringList log_;
  QString client_;   // the unique name that made the session
  QString session_;  // the session's path; empty when there is none
  QString trigger_;  // what the desktop says triggers the shortcut
  QString shortcut_id_;
  uint serial_ = 0;
  std::vector<std::function<void()>> held_;  // the answers held back, in order
};

// Runs the stand-in in this process until it is killed: it owns the portal's name on the
// session bus. Exits with status 1 when it cannot.
[[noreturn]] void run_fake_shortcuts_portal(FakeOptions options);

}  // namespace tavlin_platform::shortcuts::testing
