/*
 * Binds one global shortcut through the desktop portal on a named session-bus connection that this
 * object alone opens and closes. probe() and any later owner change go through ask(), which sends
 * Register and then reads the interface's version; each ask takes a number from asks_, and answers
 * to an older number are dropped. bind() and close() advance generation_, and every session answer
 * carries the generation it was made for, so answers from an older bind are ignored or have their
 * sessions closed. Portal requests wait in requests_ under their object path until on_response
 * hands their results to the stored answer.
 */
#include "platform/shortcuts/global_shortcut.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/shortcuts/shortcut_list.h"

namespace tavlin_platform::shortcuts {

namespace {

const char* const kRequestInterface = portal::kRequestInterface;
const char* const kSessionInterface = "org.freedesktop.portal.Session";
// Tokens longer than this, or empty ones, are treated as absent.
constexpr int kMaxToken = 256;

// A vardict arrives either still marshalled as a QDBusArgument or already as a map; an argument of
// any other signature yields an empty map instead of a bad cast.
QVariantMap dictionary(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{sv}")) return {};
    return qdbus_cast<QVariantMap>(arg);
  }
  return value.toMap();
}

// The session handle is an object path that the portal sends as a string.
QString path_of(const QVariant& value) {
  // Any other type, including the invalid QVariant of a missing key, gives an empty path, which
  // callers take as no session.
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  if (value.metaType() == QMetaType::fromType<QString>()) return value.toString();
  return {};
}

// An activation token goes into a window property and a startup id: printable ASCII only.
std::string usable_token(const QVariant& value) {
  if (value.metaType() != QMetaType::fromType<QString>()) return {};
  const QString token = value.toString();
  if (token.isEmpty() || token.size() > kMaxToken) return {};
  // One space, control character, non-ASCII character, quote or backslash rejects the whole token,
  // so the press then reports an empty token.
  for (QChar c : token)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('"') ||
        c == QLatin1Char('\\'))
      return {};
  return token.toStdString();
}

}  // namespace

// The connection name carries this object's address in hex, so two instances in one process open
// separate named connections.
GlobalShortcut::GlobalShortcut(std::string app_id, std::string id, std::string description,
                               ShortcutEvents events, std::chrono::milliseconds answer_wait)
    : app_id_(std::move(app_id)),
      id_(QString::fromStdString(id)),
      description_(QString::fromStdString(description)),
      events_(std::move(events)),
      answer_wait_(answer_wait),
      connection_name_(
          QStringLiteral("tavlin-shortcut-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

// The watcher built on *bus_ goes before the connection, and the named connection stays open until
// disconnectFromBus closes it.
GlobalShortcut::~GlobalShortcut() {
  // The portal closes the sessions of a connection that goes away.
  watcher_.reset();
  bus_.reset();
  QDBusConnection::disconnectFromBus(connection_name_);
}

void GlobalShortcut::probe() {
  // Once the event loop runs: connecting is a round trip to the bus that a start need not
  // wait for.
  QTimer::singleShot(0, this, [this] { ask(false); });
}

// Only the first call builds the connection and subscribes to the watcher and signals; later calls
// reuse them and only send a new Register.
void GlobalShortcut::ask(bool again) {
  if (!bus_) {
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_));
    if (bus_->isConnected()) {
      register_shortcut_types();
      watcher_ = std::make_unique<QDBusServiceWatcher>(kPortalService, *bus_,
                                                       QDBusServiceWatcher::WatchForOwnerChange);
      connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
              [this](const QString&, const QString& old_owner, const QString& new_owner) {
                // The old owner held our session or a pending bind, so that session ended with it.
                if (!old_owner.isEmpty() && (pending_ || !session_.isEmpty())) end(Ended::Gone);
                // A portal the bus starts for the probe's own call takes the name before it
                // answers, so it is not asked twice.
                if (!new_owner.isEmpty() && probed_) ask(true);
              });
      bus_->connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                    this, SLOT(on_activated(QDBusMessage)));
      bus_->connect(kPortalService, kPortalPath, kShortcutsInterface,
                    QStringLiteral("ShortcutsChanged"), this,
                    SLOT(on_shortcuts_changed(QDBusMessage)));
    }
  }
  // Only the probe can get here without a connection, because the watcher that asks again exists
  // only on a connected bus.
  if (!bus_->isConnected()) {
    if (events_.probed) events_.probed(0);
    return;
  }
  QDBusMessage reg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRegistryInterface,
                                                    QStringLiteral("Register"));
  reg << QString::fromStdString(app_id_) << QVariantMap();
  // Example: ask 1 is still waiting when a restarted portal triggers ask 2, so asks_ becomes 2 and
  // ask 1's replies stop at these checks.
  const uint64_t number = ++asks_;
  auto* registered = new QDBusPendingCallWatcher(bus_->asyncCall(reg), this);
  connect(registered, &QDBusPendingCallWatcher::finished, this,
          [this, number, again](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Whatever the answer: portals before the registry have none, and a portal refuses
            // an id whose desktop file is not installed. Either way it names the program as it
            // finds it.
            if (number == asks_) ask_version(number, again);
          });
}

void GlobalShortcut::ask_version(uint64_t number, bool again) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << QString(kShortcutsInterface) << QStringLiteral("version");
  auto* asked = new QDBusPendingCallWatcher(bus_->asyncCall(get), this);
  connect(asked, &QDBusPendingCallWatcher::finished, this,
          [this, number, again](QDBusPendingCallWatcher* v) {
            v->deleteLater();
            if (number != asks_) return;
            QDBusPendingReply<QDBusVariant> reply = *v;
            // Stays 0 when Get fails or its value is not an unsigned number, and bind() then
            // refuses.
            uint32_t version = 0;
            if (!reply.isError()) {
              bool ok = false;
              const uint n = reply.value().variant().toUInt(&ok);
              if (ok) version = n;
            }
            version_ = version;
            probed_ = true;
            // A portal that took the name after the probe answers through returned; the first
            // answer goes to probed.
            const auto& told = again ? events_.returned : events_.probed;
            if (told) told(version);
          });
}

bool GlobalShortcut::bind(const std::string& preferred_trigger) {
  if (!bus_ || !bus_->isConnected() || version_ == 0) return false;
  // close() advances generation_ before create_session takes it. Example: at 3, bind makes 4 and
  // sends with 4; a second bind makes 5, so the answer for 4 closes its session.
  close();
  pending_ = true;
  create_session(generation_, QString::fromStdString(preferred_trigger));
  return true;
}

void GlobalShortcut::close() {
  // Advanced even with no session, so a bind still waiting for its answers is cancelled.
  ++generation_;
  pending_ = false;
  if (session_.isEmpty()) return;
  follow_session(false);
  bus_->send(QDBusMessage::createMethodCall(kPortalService, session_, kSessionInterface,
                                            QStringLiteral("Close")));
  // With session_ cleared, a Closed signal that still arrives fails on_session_closed's check.
  session_.clear();
}

bool GlobalShortcut::configure(const std::string& parent_window) {
  if (version_ < 2 || session_.isEmpty() || !bus_) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("ConfigureShortcuts"));
  call << QVariant::fromValue(QDBusObjectPath(session_)) << QString::fromStdString(parent_window)
       << QVariantMap();
  // The portal answers once its dialog is up: the call only asks it to show one.
  auto* w = new QDBusPendingCallWatcher(
      bus_->asyncCall(call, static_cast<int>(answer_wait_.count())), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    // A successful reply only means the dialog was asked for; nothing is reported.
    if (!done->isError()) return;
    const QDBusError error = done->error();
    std::string why = error.type() == QDBusError::NoReply ? "the portal did not answer"
                                                          : error.message().toStdString();
    if (events_.not_configured) events_.not_configured(std::move(why));
  });
  return true;
}

QString GlobalShortcut::next_token() {
  // The counter keeps tokens distinct within this object, and 32 random bits follow as 8 hex
  // digits.
  return QStringLiteral("tavlin%1_%2")
      .arg(++tokens_)
      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString GlobalShortcut::object_path(const char* kind, const QString& token) const {
  // Needs bus_, so it is called only after ask() has made the connection.
  return portal::object_path(*bus_, kind, token);
}

void GlobalShortcut::request(QDBusMessage call, const QString& token, Answer answer) {
  const QString path = object_path("request", token);
  // The answer is stored under the path the portal is expected to use for this token.
  requests_[path] = std::move(answer);
  // Followed before the call goes out, so that no answer can come first.
  follow_request(path, true);
  auto* w = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *done;
    auto it = requests_.find(path);
    // The Response signal came before the method reply and has already taken the answer.
    if (it == requests_.end()) return;  // answered already
    if (reply.isError()) return take_request(it)(2, {});
    // Portals before 0.9 chose the request's path themselves.
    const QString handle = reply.value().path();
    // When the portal chose another path, the answer moves there and that path is followed;
    // take_request already stopped following the expected one.
    if (handle == path) return;
    requests_[handle] = take_request(it);
    follow_request(handle, true);
  });
}

void GlobalShortcut::on_response(const QDBusMessage& message) {
  auto it = requests_.find(message.path());
  // The signature check ensures both arguments read below exist.
  if (it == requests_.end() || message.signature() != QLatin1String("ua{sv}")) return;
  Answer answer = take_request(it);
  const QVariantList args = message.arguments();
  answer(args.at(0).toUInt(), dictionary(args.at(1)));
}

void GlobalShortcut::create_session(uint64_t generation, const QString& preferred_trigger) {
  // This token names the request; the second one names the session handle.
  const QString token = next_token();
  QDBusMessage call = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("CreateSession"));
  call << QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), next_token()}};
  request(call, token,
          [this, generation, preferred_trigger](uint32_t response, const QVariantMap& results) {
            const QString handle = path_of(results.value(QStringLiteral("session_handle")));
            // A stale answer may still carry a session, which is closed at once because no
            // generation owns it.
            if (generation != generation_) {
              // Bound again or closed meanwhile: this session is nobody's.
              if (!handle.isEmpty())
                bus_->send(QDBusMessage::createMethodCall(kPortalService, handle, kSessionInterface,
                                                          QStringLiteral("Close")));
              return;
            }
            // end() with Refused clears the pending state and reports the refusal.
            if (response != 0 || handle.isEmpty()) return end(Ended::Refused);
            session_ = handle;
            follow_session(true);
            bind_shortcut(generation, preferred_trigger);
          });
}

void GlobalShortcut::bind_shortcut(uint64_t generation, const QString& preferred_trigger) {
  QVariantMap options{{QStringLiteral("description"), description_}};
  // No preferred trigger is sent when the string is empty, which leaves the choice to the desktop.
  if (!preferred_trigger.isEmpty())
    options.insert(QStringLiteral("preferred_trigger"), preferred_trigger);
  const QString token = next_token();
  QDBusMessage call = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("BindShortcuts"));
  call << QVariant::fromValue(QDBusObjectPath(session_))
       << QVariant::fromValue(PortalShortcutList{{id_, options}}) << QString()
       << QVariantMap{{QStringLiteral("handle_token"), token}};
  request(call, token, [this, generation](uint32_t response, const QVariantMap& results) {
    // The session was closed or replaced while the bind was waiting.
    if (generation != generation_) return;
    if (response != 0) return end(Ended::Refused);
    pending_ = false;
    auto list = read_shortcut_list(results.value(QStringLiteral("shortcuts")));
    // Bound without this shortcut: it has no key.
    std::string trigger = list ? trigger_of(*list, id_).value_or("") : "";
    if (events_.trigger) events_.trigger(std::move(trigger));
  });
}

bool GlobalShortcut::ours(const QDBusMessage& message) const {
  const QVariantList args = message.arguments();
  // The first argument of both signals names the session; with no session, nothing counts as ours.
  return !session_.isEmpty() && !args.isEmpty() && path_of(args.at(0)) == session_;
}

void GlobalShortcut::on_activated(const QDBusMessage& message) {
  // The signature check ensures that arguments 1 and 3 exist before they are read.
  if (message.signature() != QLatin1String("osta{sv}") || !ours(message)) return;
  const QVariantList args = message.arguments();
  // Presses of other shortcuts in the same session are ignored.
  if (args.at(1).toString() != id_) return;
  const QVariantMap options = dictionary(args.at(3));
  if (events_.activated)
    events_.activated(usable_token(options.value(QStringLiteral("activation_token"))));
}

void GlobalShortcut::on_shortcuts_changed(const QDBusMessage& message) {
  // The signature check ensures that argument 1 exists.
  if (message.signature() != QLatin1String("oa(sa{sv})") || !ours(message)) return;
  auto list = read_shortcut_list(message.arguments().at(1));
  if (!list) return;
  // Only the shortcuts that changed are listed.
  if (auto trigger = trigger_of(*list, id_); trigger && events_.trigger)
    events_.trigger(std::move(*trigger));
}

void GlobalShortcut::on_session_closed(const QDBusMessage& message) {
  // A Closed signal for an earlier session is ignored.
  if (session_.isEmpty() || message.path() != session_) return;
  end(Ended::Closed);
}

void GlobalShortcut::follow_request(const QString& path, bool on) {
  if (on)
    bus_->connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(on_response(QDBusMessage)));
  else
    bus_->disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(on_response(QDBusMessage)));
}

GlobalShortcut::Answer GlobalShortcut::take_request(std::map<QString, Answer>::iterator it) {
  // The answer is moved out before erase, because running it can add requests to requests_
  // (create_session's answer calls bind_shortcut).
  Answer answer = std::move(it->second);
  follow_request(it->first, false);
  requests_.erase(it);
  return answer;
}

void GlobalShortcut::follow_session(bool on) {
  // With no session, there is no Closed signal to follow or drop.
  if (session_.isEmpty()) return;
  if (on)
    bus_->connect(kPortalService, session_, kSessionInterface, QStringLiteral("Closed"), this,
                  SLOT(on_session_closed(QDBusMessage)));
  else
    bus_->disconnect(kPortalService, session_, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(on_session_closed(QDBusMessage)));
}

void GlobalShortcut::end(Ended why) {
  // A refused bind may have made a session all the same.
  if (why == Ended::Refused) close();
  ++generation_;
  pending_ = false;
  follow_session(false);
  session_.clear();
  if (events_.ended) events_.ended(why);
}

}  // namespace tavlin_platform::shortcuts
