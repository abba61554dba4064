/*
 * Publishes the app's tray item on the session bus as two exported objects, an
 * org.kde.StatusNotifierItem and a com.canonical.dbusmenu menu, both reading one shared State that
 * holds the events, the Show title, the registration and what is known of tray hosts. `create`
 * exports both objects, claims a name unique to the process and the instance, follows the
 * watcher's name, and registers with the watcher whenever one owns it. Registration and questions
 * about hosts are asynchronous. The counters `attempt` and `question` let only the latest answer
 * count, and each real change to `registered` or `host` calls `events.tray_changed`. Pending calls
 * and connections are parented to the item object, so they end with it.
 */
#include "platform/tray/status_notifier.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QObject>
#include <limits>

#include "base/diagnostic.h"
#include "platform/tray/bird_icon.h"
#include "platform/tray/status_notifier_types.h"

namespace tavlin_platform::status_item {

namespace {

// The wait for the blocking host question in `ask_host_now`; a registration waits ten times as
// long, 10000 ms.
constexpr int kAnswerWithinMs = 1000;
// libdbus's "no timeout": a question about hosts is answered, or fails once the watcher leaves.
constexpr int kUntilAnswered = std::numeric_limits<int>::max();
const QString kQuitTitle = QStringLiteral("Quit Tavlin");

// dbusmenu marks a mnemonic with "_": a title's own underscores are doubled.
QString menu_label(const QString& title) {
  // A title "a_b" is sent as "a__b", which a host shows as "a_b" with no mnemonic.
  QString label = title;
  return label.replace(QLatin1Char('_'), QStringLiteral("__"));
}

// Converts to non-premultiplied ARGB32, then writes each pixel as four bytes: alpha, red, green,
// blue, each taken from the most significant byte down.
IconPixmap pixmap_of(const QImage& drawn) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
  IconPixmap pixmap{image.width(), image.height(), {}};
  // Four bytes a pixel: a 16 × 16 image takes 1024 bytes.
  pixmap.argb.reserve(image.width() * image.height() * 4);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      for (int shift : {24, 16, 8, 0}) pixmap.argb.append(static_cast<char>((p >> shift) & 0xff));
    }
  return pixmap;
}

using Host = StatusNotifier::Host;

// The same Properties.Get message serves both the asynchronous and the blocking question.
QDBusMessage host_question() {
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QString(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
  return get;
}

// A reply gives Present or Absent from its boolean, and Absent when it has no arguments. Errors of
// timing or a lost connection give Unknown, which callers use to keep what they knew.
Host host_of(const QDBusMessage& answer) {
  if (answer.type() == QDBusMessage::ReplyMessage) {
    if (answer.arguments().isEmpty()) return Host::Absent;
    return qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toBool()
               ? Host::Present
               : Host::Absent;
  }
  switch (QDBusError(answer).type()) {
    case QDBusError::NoReply:  // not in time, or the watcher left first
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
      return Host::Unknown;
    default:
      // No watcher, or one that says nothing of hosts: Qt takes either for none.
      return Host::Absent;
  }
}

}  // namespace

class ItemObject;
class MenuObject;
class HostSignals;

// Owns the three bus objects, which hold it by reference. `create` fills it in before anything is
// exported.
struct StatusNotifier::State {
  QDBusConnection bus{QString()};
  QString service;
  StatusNotifier::Events events;
  QString show_title;
  bool registered = false;
  bool registering = false;  // a registration waits for the watcher's answer
  // Absent until a watcher is seen; `create` sets Unknown when one already owns the name.
  Host host = Host::Absent;
  int attempt = 0;   // the registration whose answer counts
  int question = 0;  // the question about hosts whose answer counts
  std::unique_ptr<QDBusServiceWatcher> watcher;
  std::unique_ptr<ItemObject> item;
  std::unique_ptr<MenuObject> menu;
  std::unique_ptr<HostSignals> host_signals;
  IconPixmaps icon;  // drawn when a host first asks

  // Only a real change calls `tray_changed`, so repeated answers do not run the tray logic again.
  void set_registered(bool now) {
    if (registered == now) return;
    registered = now;
    if (events.tray_changed) events.tray_changed();
  }
  void set_host(Host now) {
    if (host == now) return;
    host = now;
    if (events.tray_changed) events.tray_changed();
  }
  void register_with_watcher();
  void ask_host(std::function<void(Host)> answered);
  // The six sizes are drawn on the first call only. Later calls return the same list.
  const IconPixmaps& icon_pixmaps() {
    if (icon.isEmpty())
      for (int side : {16, 22, 24, 32, 48, 64}) icon.append(pixmap_of(bird_image(side)));
    return icon;
  }
};

// org.kde.StatusNotifierItem, as hosts read it.
class ItemObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ title)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ window_id)
  Q_PROPERTY(QString IconThemePath READ none)
  Q_PROPERTY(QString IconName READ none)
  Q_PROPERTY(tavlin_platform::status_item::IconPixmaps IconPixmap READ icon_pixmap)
  Q_PROPERTY(QString OverlayIconName READ none)
  Q_PROPERTY(tavlin_platform::status_item::IconPixmaps OverlayIconPixmap READ no_pixmap)
  Q_PROPERTY(QString AttentionIconName READ none)
  Q_PROPERTY(tavlin_platform::status_item::IconPixmaps AttentionIconPixmap READ no_pixmap)
  Q_PROPERTY(QString AttentionMovieName READ none)
  Q_PROPERTY(tavlin_platform::status_item::ToolTip ToolTip READ tool_tip)
  Q_PROPERTY(bool ItemIsMenu READ item_is_menu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  // Every property is fixed except the icon, which is drawn from `state_` on the first read.
  explicit ItemObject(StatusNotifier::State& state) : state_(state) {}

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString title() const { return QStringLiteral("Tavlin"); }
  QString status() const { return QStringLiteral("Active"); }
  int window_id() const { return 0; }
  QString none() const { return {}; }
  IconPixmaps icon_pixmap() const { return state_.icon_pixmaps(); }
  IconPixmaps no_pixmap() const { return {}; }
  // Only the third field carries text: the item's title.
  ToolTip tool_tip() const { return ToolTip{{}, {}, title(), {}}; }
  // A click activates; the menu is the host's to draw.
  bool item_is_menu() const { return false; }
  // Points hosts at the MenuObject exported in `create`.
  QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

 public Q_SLOTS:
  // The host's coordinates are not used here; a click only asks for Show.
  void Activate(int, int) {
    if (state_.events.show) state_.events.show();
  }
  // Hands the host's click position on, so the app can open its own menu there.
  void ContextMenu(int x, int y) {
    if (state_.events.context_menu) state_.events.context_menu(QPoint(x, y));
  }
  void SecondaryActivate(int, int) {}
  void Scroll(int, const QString&) {}

 Q_SIGNALS:
  // Declared so that hosts can subscribe; nothing in this file emits them.
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifier::State& state_;
};

// com.canonical.dbusmenu for the three items, as hosts that draw the menu read it.
class MenuObject : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ text_direction)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ icon_theme_path)

 public:
  explicit MenuObject(StatusNotifier::State& state) : state_(state) {}

  // The dbusmenu protocol version this object reports to hosts.
  uint version() const { return 3; }
  QString text_direction() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList icon_theme_path() const { return {}; }

  // The item's properties, only those named when names are given.
  QVariantMap properties(int id, const QStringList& names = {}) const {
    // Builds every property of the item, then keeps only the named ones. For example, kShowId with
    // {"label"} gives just the label. An id outside the switch gives an empty map.
    QVariantMap all;
    switch (id) {
      case 0:
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        break;
      case kShowId:
      case kQuitId:
        all.insert(QStringLiteral("label"),
                   menu_label(id == kShowId ? state_.show_title : kQuitTitle));
        all.insert(QStringLiteral("enabled"), true);
        all.insert(QStringLiteral("visible"), true);
        break;
      case kSeparatorId:
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        all.insert(QStringLiteral("visible"), true);
        break;
    }
    if (names.isEmpty()) return all;
    QVariantMap named;
    for (const QString& name : names)
      if (all.contains(name)) named.insert(name, all.value(name));
    return named;
  }

  // Ids run from 0, the root, to kQuitId; anything else is refused or reported as unknown.
  static bool known(int id) { return id >= 0 && id <= kQuitId; }

  // Sends only the Show item's new label. The layout stays the same, so `kRevision` does not
  // change.
  void title_changed() {
    Q_EMIT ItemsPropertiesUpdated({MenuItem{kShowId, properties(kShowId, {"label"})}}, {});
  }

 public Q_SLOTS:
  // Types spelled out in full: Qt D-Bus finds them by these names.
  uint GetLayout(int parent, int depth, const QStringList& names,
                 tavlin_platform::status_item::MenuLayout& layout) {
    // Once the error reply is sent, the returned 0 and the empty layout do not reach the host.
    if (!known(parent)) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parent));
      return 0;
    }
    layout = MenuLayout{parent, properties(parent, names), {}};
    // Only the root has children, all one level down. A depth of 0 asks for the root alone, while
    // -1 or any positive depth adds the three items.
    if (parent == 0 && depth != 0)
      for (int id : {kShowId, kSeparatorId, kQuitId})
        layout.children.append(MenuLayout{id, properties(id, names), {}});
    return kRevision;
  }

  tavlin_platform::status_item::MenuItemList GetGroupProperties(const QList<int>& ids,
                                                                const QStringList& names) {
    MenuItemList items;
    // Unknown ids are dropped without an error.
    for (int id : ids)
      if (known(id)) items.append(MenuItem{id, properties(id, names)});
    return items;
  }

  // An unknown id gives an empty map, so it takes the same error path as an unknown name.
  QDBusVariant GetProperty(int id, const QString& name) {
    const QVariantMap all = properties(id);
    if (!all.contains(name)) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property"));
      return QDBusVariant(QString());
    }
    return QDBusVariant(all.value(name));
  }

  // The event's data and timestamp are ignored; only the id and the event name decide.
  void Event(int id, const QString& event, const QDBusVariant&, uint) { carry_out(id, event); }

  // Each event is passed to `carry_out`, unknown ids included. Their ids are also returned to the
  // host, as the reply expects.
  QList<int> EventGroup(const tavlin_platform::status_item::MenuEventList& events) {
    QList<int> unknown;
    for (const MenuEvent& e : events) {
      if (!known(e.id)) unknown.append(e.id);
      carry_out(e.id, e.event_id);
    }
    return unknown;
  }

  // False: showing the menu never needs a new layout.
  bool AboutToShow(int) { return false; }

  // Returns no ids to update and lists the unknown ones in `unknown`.
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown) {
    for (int id : ids)
      if (!known(id)) unknown.append(id);
    return {};
  }

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const tavlin_platform::status_item::MenuItemList& updated,
                              const tavlin_platform::status_item::MenuItemKeysList& removed);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  static constexpr uint kRevision = 1;  // the three items never change, only a title does

  // Only "clicked" does anything, and only on Show or Quit.
  void carry_out(int id, const QString& event) {
    if (event != QLatin1String("clicked")) return;
    if (id == kShowId && state_.events.show) state_.events.show();
    if (id == kQuitId && state_.events.quit) state_.events.quit();
  }

  StatusNotifier::State& state_;
};

// The watcher's word that a host came or went, which is then asked what holds now.
class HostSignals : public QObject {
  Q_OBJECT
 public:
  // Exists only as a receiver for the watcher's signals, which `bus.connect` can attach solely to
  // a QObject slot.
  explicit HostSignals(StatusNotifier::State& state) : state_(state) {}

 public Q_SLOTS:
  // Asks without a callback, so the answer acts only through `set_host`.
  void hosts_changed() { state_.ask_host({}); }

 private:
  StatusNotifier::State& state_;
};

// Each call takes a new question number. Only the latest question's answer, and never an Unknown
// one, changes `host`, but `answered` gets every answer. For example, if question 1 answers
// Present after question 2 was asked, `host` keeps its value while 1's callback still runs.
void StatusNotifier::State::ask_host(std::function<void(Host)> answered) {
  const int mine = ++question;
  // The watcher belongs to the item object and deletes itself after its answer.
  auto* pending =
      new QDBusPendingCallWatcher(bus.asyncCall(host_question(), kUntilAnswered), item.get());
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, item.get(),
                   [this, mine, answered](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     const Host now = host_of(done->reply());
                     // A later question, or a watcher that came since, has the say.
                     if (mine == question && now != Host::Unknown) set_host(now);
                     if (answered) answered(now);
                   });
}

// Sends the service name. A failure prints a diagnostic and leaves the item unregistered until the
// watcher's owner next changes.
void StatusNotifier::State::register_with_watcher() {
  const int mine = ++attempt;
  registering = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                     "RegisterStatusNotifierItem");
  call << service;
  // Owned by the item, so that an answer after the item is gone finds nothing.
  auto* pending =
      new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerWithinMs * 10), item.get());
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, item.get(),
                   [this, mine](QDBusPendingCallWatcher* answered) {
                     answered->deleteLater();
                     if (mine != attempt) return;  // a newer watcher was asked since
                     registering = false;
                     if (answered->isError()) {
                       tavlin_base::print_diagnostic("the tray did not take the icon: " +
                                                     answered->error().message().toStdString());
                       set_registered(false);
                       return;
                     }
                     set_registered(true);
                   });
}

// Returns null without a connection, or when the objects or the name cannot be claimed. The caller
// then has no StatusNotifier at all.
std::unique_ptr<StatusNotifier> StatusNotifier::create(QDBusConnection bus,
                                                       std::string_view show_title, Events events) {
  if (!bus.isConnected()) return nullptr;
  register_types();
  // Counts items across the process: the second item of process 4321 is
  // "org.kde.StatusNotifierItem-4321-2".
  static int instances = 0;
  auto state = std::make_unique<State>();
  state->bus = bus;
  state->service =
      QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++instances);
  state->events = std::move(events);
  state->show_title =
      QString::fromUtf8(show_title.data(), static_cast<qsizetype>(show_title.size()));
  state->item = std::make_unique<ItemObject>(*state);
  state->menu = std::make_unique<MenuObject>(*state);
  state->host_signals = std::make_unique<HostSignals>(*state);
  constexpr auto kExport = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties;
  if (!bus.registerObject(kItemPath, state->item.get(), kExport) ||
      !bus.registerObject(kMenuPath, state->menu.get(), kExport)) {
    // When the item's export failed, the menu's was never tried. When the menu's export failed,
    // this removes the item that did succeed.
    bus.unregisterObject(kItemPath);
    return nullptr;
  }
  if (!bus.registerService(state->service)) {
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(kMenuPath);
    return nullptr;
  }
  // A watcher that comes, or another that takes the name, gets the item and is asked about
  // hosts; one that leaves has dropped the item. Its word about hosts is heard from whoever
  // owns the name.
  state->watcher = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
  // Moving the unique_ptr into the StatusNotifier keeps this address. The connection belongs to
  // the item object, which ends with the state.
  State* raw = state.get();
  QObject::connect(state->watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                   state->item.get(),
                   [raw](const QString&, const QString& before, const QString& owner) {
                     // The watcher left. Bumping both counters makes pending answers from the old
                     // watcher count for nothing.
                     if (owner.isEmpty()) {
                       ++raw->attempt;
                       ++raw->question;
                       raw->registering = false;
                       raw->set_registered(false);
                       raw->set_host(Host::Absent);
                       return;
                     }
                     // One that takes the name from another keeps the last word until its own.
                     if (before.isEmpty()) raw->set_host(Host::Unknown);
                     raw->register_with_watcher();
                     raw->ask_host({});
                   });
  // Subscribed by the well-known name, so the signals keep arriving from whichever process owns
  // it.
  for (const char* name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, name, state->host_signals.get(),
                SLOT(hosts_changed()));
  // A blocking check at start: `serviceOwnerChanged` reports only later changes, so a watcher
  // already present is asked here.
  if (bus.interface() && bus.interface()->isServiceRegistered(kWatcherService).value()) {
    state->host = Host::Unknown;
    state->register_with_watcher();
    state->ask_host({});
  }
  return std::unique_ptr<StatusNotifier>(new StatusNotifier(std::move(state)));
}

StatusNotifier::StatusNotifier(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The name watcher goes first, so no owner change reaches the state while the name and objects are
// being removed.
StatusNotifier::~StatusNotifier() {
  state_->watcher.reset();
  state_->bus.unregisterService(state_->service);
  state_->bus.unregisterObject(kMenuPath);
  state_->bus.unregisterObject(kItemPath);
}

// An unchanged title sends nothing to the hosts.
void StatusNotifier::set_show_title(std::string_view title) {
  const QString now = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  if (now == state_->show_title) return;
  state_->show_title = now;
  state_->menu->title_changed();
}

bool StatusNotifier::registered() const { return state_->registered; }

Host StatusNotifier::host() const { return state_->host; }

// Host Present with a registration still pending already counts. Host Unknown never counts,
// whatever the registration.
bool StatusNotifier::reaches_a_host() const {
  return state_->host == Host::Present && (state_->registered || state_->registering);
}

// Blocks for up to `kAnswerWithinMs`. A definite answer takes a new question number, so the
// answers to questions asked before it no longer change `host`.
Host StatusNotifier::ask_host_now() {
  const Host now = host_of(state_->bus.call(host_question(), QDBus::Block, kAnswerWithinMs));
  // Newer than the answers to questions asked before, which come after it. Without one,
  // those are still awaited.
  if (now != Host::Unknown) {
    ++state_->question;
    state_->set_host(now);
  }
  return now;
}

void StatusNotifier::ask_host(std::function<void(Host)> answered) {
  state_->ask_host(std::move(answered));
}

QString StatusNotifier::service() const { return state_->service; }

}  // namespace tavlin_platform::status_item

#include "status_notifier.moc"
