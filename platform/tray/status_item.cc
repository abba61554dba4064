#include "platform/tray/status_item.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostic.h"
#include "platform/tray/bird_icon.h"

namespace tavlin_platform::status_item {

namespace {

QString action_text(std::string_view label) {
  // A menu text's "&" marks a mnemonic; a label shows its own as it is.
  return QString::fromStdString(show_title(label)).replace('&', "&&");
}

}  // namespace

std::string show_title(std::string_view label) {
  if (label.empty()) return "Show Tavlin";
  return "Show Tavlin\t" + std::string(label);
}

bool tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool tray_may_appear_later() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

StatusItem::StatusItem(std::string_view label, std::function<void(Instant)> on_show,
                       std::function<void()> on_quit)
    : on_show_(std::move(on_show)), on_quit_(std::move(on_quit)) {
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

  icon_ = std::make_unique<QSystemTrayIcon>();
  icon_->setToolTip(QStringLiteral("Tavlin"));
  icon_->setContextMenu(menu_.get());
  icon_->setIcon(bird_icon());
  // A click opens the menu too, as the menu bar's item does.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                   });
}

StatusItem::~StatusItem() {
  icon_->hide();
  icon_.reset();
}

void StatusItem::set_title(std::string_view label) { show_->setText(action_text(label)); }

std::unique_ptr<StatusItem> create_status_item(std::string_view label,
                                               std::function<void(Instant)> on_show,
                                               std::function<void()> on_quit) {
  auto item = std::make_unique<StatusItem>(label, std::move(on_show), std::move(on_quit));
  item->tray_icon().show();
  return item;
}

}  // namespace tavlin_platform::status_item
