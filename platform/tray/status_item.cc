#include "platform/tray/status_item.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "base/diagnostic.h"
#include "platform/tray/bird_icon.h"
#include "platform/tray/status_notifier.h"

namespace tavlin_platform::status_item {

namespace {

QString action_text(std::string_view label) {
  // A menu text's "&" marks a mnemonic; a label shows its own as it is.
  return QString::fromStdString(show_title(label)).replace('&', "&&");
}

// Qt decides once per process between its StatusNotifierItem and XEmbed: set when it chose
// its own item, after which no XEmbed icon is ever made.
bool qt_chose_its_own_item = false;

// Qt's X11 plugin turns the application inactive 0.4 s after the keyboard left it, unless it
// comes back; past this the menu opens anyway.
constexpr int kInactiveWithinMs = 1000;

}  // namespace

std::string show_title(std::string_view label) {
  if (label.empty()) return "Show Tavlin";
  return "Show Tavlin\t" + std::string(label);
}

StatusItem::StatusItem(std::string_view label, std::function<void(Instant)> on_show,
                       std::function<void()> on_quit, Options options)
    : options_(options), on_show_(std::move(on_show)), on_quit_(std::move(on_quit)) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    tavlin_base::fatal("the status item needs a QApplication");
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    tavlin_base::fatal("main thread");
  menu_ = std::make_unique<QMenu>();
  show_ = menu_->addAction(action_text(label));
  menu_->addSeparator();
  quit_ = menu_->addAction(QStringLiteral("Quit Tavlin"));
  QObject::connect(show_, &QAction::triggered, [this] {
    if (on_show_) on_show_(std::chrono::steady_clock::now());
  });
  QObject::connect(quit_, &QAction::triggered, [this] {
    if (on_quit_) on_quit_();
  });
  QObject::connect(menu_.get(), &QMenu::aboutToHide, [this] {
    if (shield_) shield_->hide();
  });

  StatusNotifier::Events events;
  events.show = [this] {
    if (on_show_) on_show_(std::chrono::steady_clock::now());
  };
  events.quit = [this] {
    if (on_quit_) on_quit_();
  };
  // A second click on the icon closes the menu it opened.
  events.context_menu = [this](QPoint at) {
    if (menu_->isVisible())
      menu_->hide();
    else
      popup_menu(at);
  };
  events.tray_changed = [this] { follow_tray(); };
  notifier_ =
      StatusNotifier::create(QDBusConnection::sessionBus(), show_title(label), std::move(events));
  // Qt asks the watcher at its first tray icon, and so must we, before it: the one question
  // whose answer is waited for.
  if (notifier_ && notifier_->host() == StatusNotifier::Host::Unknown && !qt_chose_its_own_item &&
      QGuiApplication::platformName() == QLatin1String("xcb"))
    notifier_->ask_host_now();
  follow_tray();
}

StatusItem::~StatusItem() {
  notifier_.reset();
  if (icon_) icon_->hide();
  icon_.reset();
  shield_.reset();
}

void StatusItem::make_xembed_icon() {
  if (icon_ || qt_chose_its_own_item) return;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // Qt makes its choice at its first icon: with a host on the bus it would be a second item,
  // and it would wait for a watcher that has not answered.
  if (notifier_ && notifier_->host() != StatusNotifier::Host::Absent) return;
  icon_ = std::make_unique<QSystemTrayIcon>();
  icon_checked_ = !notifier_;
  if (notifier_) {
    // A host that came up while Qt chose may have made it choose its own item. The watcher
    // answers in turn, so this answer is no older than the one Qt had.
    notifier_->ask_host([this](StatusNotifier::Host now) {
      if (!icon_ || icon_checked_) return;
      if (now == StatusNotifier::Host::Present) {
        icon_.reset();
        qt_chose_its_own_item = true;
        return;
      }
      icon_checked_ = true;
      follow_tray();
    });
  }
  icon_->setToolTip(QStringLiteral("Tavlin"));
  icon_->setContextMenu(menu_.get());
  icon_->setIcon(bird_icon());
  // A click opens the menu too, as the menu bar's item does; XEmbed trays are X11 windows,
  // so the pointer is where the click was.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) popup_menu(QCursor::pos());
                   });
}

void StatusItem::follow_tray() {
  if (notifier_ && notifier_->shown()) {
    if (icon_) icon_->hide();
    return;
  }
  make_xembed_icon();
  if (icon_ && icon_checked_) icon_->show();
}

bool StatusItem::reaches_a_tray() const {
  if (notifier_ && notifier_->reaches_a_host()) return true;
  return icon_ && QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::popup_menu(QPoint at) {
  // Qt closes every open menu when the application turns inactive, which it does a moment
  // after a window of ours lost the keyboard, unless it gets it back; until then that window
  // (the panel just hidden) is still Qt's focus window, and the menu waits for the change.
  // With no focus window none is coming: a menu of ours that closed leaves Qt active without
  // one (the menu's window only grabbed the keyboard, and went without a focus change the X
  // server would report), and the menu opens at once.
  const QWindow* focus = QGuiApplication::focusWindow();
  if (QGuiApplication::applicationState() == Qt::ApplicationActive && focus &&
      !focus->isVisible()) {
    const int mine = ++pending_menu_;
    auto open = [this, at, mine] {
      if (mine != pending_menu_) return;
      ++pending_menu_;
      open_menu(at);
    };
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, menu_.get(), open,
                     Qt::SingleShotConnection);
    QTimer::singleShot(kInactiveWithinMs, menu_.get(), open);
    return;
  }
  open_menu(at);
}

void StatusItem::open_menu(QPoint at) {
  if (options_.wayland_session) {
    if (!shield_) {
      shield_ = std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                                       Qt::X11BypassWindowManagerHint |
                                                       Qt::WindowDoesNotAcceptFocus);
      shield_->setAttribute(Qt::WA_TranslucentBackground);
      shield_->setAttribute(Qt::WA_ShowWithoutActivating);
      shield_->winId();
    }
    // Without a clear window it would hide the desktop: then the menu goes without.
    if (shield_->windowHandle()->format().hasAlpha()) {
      QRect desktop;
      for (QScreen* screen : QGuiApplication::screens()) desktop |= screen->geometry();
      shield_->setGeometry(desktop);
      shield_->show();
    }
  }
  menu_->popup(at);
}

void StatusItem::set_title(std::string_view label) {
  show_->setText(action_text(label));
  if (notifier_) notifier_->set_show_title(show_title(label));
}

std::unique_ptr<StatusItem> create_status_item(std::string_view label,
                                               std::function<void(Instant)> on_show,
                                               std::function<void()> on_quit,
                                               StatusItemOptions options) {
  return std::make_unique<StatusItem>(label, std::move(on_show), std::move(on_quit), options);
}

}  // namespace tavlin_platform::status_item
