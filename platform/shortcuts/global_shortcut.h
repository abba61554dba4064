// One global shortcut, owned by the desktop and bound through the XDG desktop portal's
// org.freedesktop.portal.GlobalShortcuts (KDE Plasma 5.27 and later, GNOME 48 and later,
// Hyprland and others): the desktop keeps the key, lets the user change it in its own
// settings, and tells the program when it is pressed, whatever window has the focus.
//
// The flow, each step an answer away from the next:
//   probe():  the host Registry learns the program's application id (newer portals; it
//             must come before any other portal call on the connection), then the
//             interface's `version` says whether the portal offers it;
//   bind():   CreateSession, then BindShortcuts with the shortcut's id, description and
//             preferred trigger; the desktop may ask the user first, and its answer names
//             the trigger it chose;
//   then:     Activated for each press, ShortcutsChanged when the user changes the key in
//             the desktop's settings, and the session's Closed, or the portal leaving the
//             bus, at the end;
//   again:    a portal that takes the name later (one restarted after a crash or an
//             upgrade) knows nothing of the program: it is asked as probe() asks, and a
//             bind() binds the shortcut in a session of its own.
// Requests answer through org.freedesktop.portal.Request objects whose Response signal is
// followed before each call is sent, at the path the handle token makes.
//
// Everything runs on the main thread, on a session-bus connection of its own: the portal
// ties an application id and the session's signals to the connection. Signals are taken
// only from the portal's owner of org.freedesktop.portal.Desktop, for this session.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/portal.h"

class QDBusServiceWatcher;

namespace tavlin_platform::shortcuts {

inline constexpr const char* kPortalService = portal::kService;
inline constexpr const char* kPortalPath = portal::kPath;
inline constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";

// How long an answer of the portal is waited for while the user waits on it: its dialog
// opening, and the program's first way to the panel. A portal started by the bus at login
// answers within a second or two; longer, and the user is left with nothing.
inline constexpr std::chrono::milliseconds kAnswerWait{5000};

// Why a session is over.
enum class Ended : uint8_t {
  Refused,  // the desktop made no session, or did not bind (the user said no, or it failed)
  Closed,   // the desktop closed the session
  Gone,     // the portal left the session bus
};

struct ShortcutEvents {
  // After probe(): the interface's version, 0 when the session bus offers none.
  std::function<void(uint32_t version)> probed;
  // After the probe, each time a portal takes the name: its version, asked anew (the
  // registry told the application id first). Nothing is bound there until the next bind().
  std::function<void(uint32_t version)> returned;
  // After a bind, and at each change: the desktop's description of the key ("Ctrl+Alt+J"),
  // one line; empty when the desktop gave the shortcut none.
  std::function<void(std::string trigger)> trigger;
  // A press; the token with which the desktop lets a window take the focus, when it passed
  // one (empty otherwise).
  std::function<void(std::string activation_token)> activated;
  // The session is over; nothing more comes from it until the next bind.
  std::function<void(Ended why)> ended;
  // After configure(): the desktop's dialog did not open. Why, in the bus's words, or that
  // the portal did not answer within the wait.
  std::function<void(std::string why)> not_configured;
};

class GlobalShortcut : public QObject {
  Q_OBJECT

 public:
  // `app_id` is what the portal's host Registry is told (a desktop file of that name must
  // be installed for the portal to take it; otherwise it names the program as it finds it).
  // `id` and `description` are the shortcut's. `answer_wait` bounds the wait for the
  // dialog's answer.
  GlobalShortcut(std::string app_id, std::string id, std::string description, ShortcutEvents events,
                 std::chrono::milliseconds answer_wait = kAnswerWait);
  ~GlobalShortcut() override;  // drops the connection, which ends the session
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  // Connects and asks, once the event loop runs; events.probed answers once (0 without a
  // session bus).
  void probe();
  // The interface's version once probed; 0 before, and when it is not offered.
  uint32_t version() const { return version_; }

  // Ends the current session, if any, and binds the shortcut in a new one with
  // `preferred_trigger` in the freedesktop shortcuts format ("CTRL+ALT+j"; empty for
  // none). False, with nothing sent, when the portal does not offer the interface.
  bool bind(const std::string& preferred_trigger);
  // Ends the session: no presses arrive until the next bind.
  void close();
  // Asks the desktop to show its own dialog for this session's shortcuts, transient for
  // `parent_window` (a window identifier such as "x11:1a00003"). False when the portal has
  // no such dialog (version 1) or there is no bound session. A refusal, or no answer, comes
  // later as events.not_configured.
  bool configure(const std::string& parent_window);

  // The bus's answers; slots so that Qt D-Bus can call them.
 public Q_SLOTS:
  void on_response(const QDBusMessage& message);
  void on_activated(const QDBusMessage& message);
  void on_shortcuts_changed(const QDBusMessage& message);
  void on_session_closed(const QDBusMessage& message);

 private:
  using Answer = std::function<void(uint32_t response, const QVariantMap& results)>;

  // The registry's Register, then the version; `again` for a portal that took the name
  // after the probe. A later ask supersedes one still under way.
  void ask(bool again);
  void ask_version(uint64_t number, bool again);
  // Sends `call` (whose options carry "handle_token") and calls `answer` with the Response
  // of its request; a failed call answers 2 with no results.
  void request(QDBusMessage call, const QString& token, Answer answer);
  QString next_token();
  QString object_path(const char* kind, const QString& token) const;
  void create_session(uint64_t generation, const QString& preferred_trigger);
  void bind_shortcut(uint64_t generation, const QString& preferred_trigger);
  void end(Ended why);
  void follow_session(bool on);
  // Listens to a request's Response, or stops.
  void follow_request(const QString& path, bool on);
  // The request's answer, the request forgotten and no longer listened to.
  Answer take_request(std::map<QString, Answer>::iterator it);
  // The message is from the portal, about the current session.
  bool ours(const QDBusMessage& message) const;

  std::string app_id_;
  QString id_, description_;
  ShortcutEvents events_;
  std::chrono::milliseconds answer_wait_;
  QString connection_name_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  uint32_t version_ = 0;
  bool probed_ = false;  // the probe has answered: a portal taking the name after it is new
  uint64_t asks_ = 0;
  uint64_t generation_ = 0;  // each bind and close starts a new one; older answers are dropped
  uint64_t tokens_ = 0;
  QString session_;                     // the bound session's handle; empty when there is none
  bool pending_ = false;                // a session is being made or bound
  std::map<QString, Answer> requests_;  // request path → its answer
};

}  // namespace tavlin_platform::shortcuts
