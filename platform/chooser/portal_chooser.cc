#include "platform/chooser/portal_chooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QUrl>
#include <atomic>

#include "platform/desktop/portal.h"

namespace tavlin_platform::chooser {

namespace {

using portal::kPath;
using portal::kService;
const char* const kInterface = "org.freedesktop.portal.FileChooser";
const char* const kRequest = portal::kRequestInterface;

// An answer may wait on the portal's start; a portal that takes longer is as good as none.
constexpr int kVersionTimeoutMs = 5000;
// The call returns at once; the user's answer comes later, as a signal.
constexpr int kOpenTimeoutMs = 10000;

QString next_token() {
  static std::atomic<unsigned> count{0};
  return QStringLiteral("tavlin%1").arg(++count);
}

}  // namespace

QVariantMap portal_options(const PortalRequest& request, const QString& handle_token) {
  QVariantMap options;
  options.insert("handle_token", handle_token);
  options.insert("modal", request.modal);
  options.insert("multiple", false);
  options.insert("directory", true);
  if (!request.accept.empty()) options.insert("accept_label", QString::fromStdString(request.accept));
  if (request.start) {
    // A byte string ending in NUL, as file names are bytes. Portals before FileChooser
    // version 4 drop it from a request to open (xdg-desktop-portal 1.16 does).
    QByteArray folder(request.start->c_str(), static_cast<qsizetype>(request.start->native().size()));
    folder.append('\0');
    options.insert("current_folder", folder);
  }
  return options;
}

Folder folder_of_uris(const QStringList& uris) {
  if (uris.isEmpty()) return std::nullopt;
  const QUrl url(uris.first(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "file" ||
      !(url.host().isEmpty() || url.host() == "localhost"))
    return std::nullopt;
  // The path's bytes as the URI escapes them: a name that is not UTF-8 stays as it is.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  std::filesystem::path folder(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!folder.is_absolute() || bytes.contains('\0')) return std::nullopt;
  return folder;
}

void portal_chooses_folders(std::function<void(bool)> then) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    then(false);
    return;
  }
  QDBusMessage get =
      QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
  get << QString(kInterface) << QString("version");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kVersionTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [then = std::move(then)](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<QVariant> reply = *w;
                     // Folders came with version 3.
                     then(!reply.isError() && reply.value().toUInt() >= 3);
                     w->deleteLater();
                   });
}

PortalChooser::PortalChooser(std::function<void(Folder)> answer, std::function<void()> refused)
    : answer_(std::move(answer)), refused_(std::move(refused)) {}

void PortalChooser::open(const PortalRequest& request, std::function<void(Folder)> answer,
                         std::function<void()> refused) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  auto* chooser = new PortalChooser(std::move(answer), std::move(refused));
  const QString token = next_token();
  chooser->listen(portal::object_path(bus, "request", token));
  // A portal that ends while its chooser is open never answers.
  chooser->watcher_ = new QDBusServiceWatcher(kService, bus,
                                              QDBusServiceWatcher::WatchForUnregistration, chooser);
  QObject::connect(chooser->watcher_, &QDBusServiceWatcher::serviceUnregistered, chooser,
                   [chooser] { chooser->finish(std::nullopt); });

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "OpenFile");
  call << request.parent_window << QString::fromStdString(request.title)
       << portal_options(request, token);
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kOpenTimeoutMs), chooser);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, chooser,
                   [chooser](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<QDBusObjectPath> reply = *w;
                     w->deleteLater();
                     if (chooser->done_) return;
                     if (reply.isError()) {
                       chooser->done_ = true;
                       if (chooser->refused_) chooser->refused_();
                       chooser->deleteLater();
                       return;
                     }
                     // Older portals put the request elsewhere.
                     if (reply.value().path() != chooser->path_) chooser->listen(reply.value().path());
                   });
}

void PortalChooser::listen(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!path_.isEmpty())
    bus.disconnect(kService, path_, kRequest, "Response", this,
                   SLOT(on_response(uint, QVariantMap)));
  path_ = path;
  // Only the portal's own signals count: another program could send one to this path.
  bus.connect(kService, path_, kRequest, "Response", this, SLOT(on_response(uint, QVariantMap)));
}

void PortalChooser::on_response(uint response, const QVariantMap& results) {
  Folder folder;
  // 0 is a choice; 1 a cancel, 2 any other end.
  if (response == 0) folder = folder_of_uris(results.value("uris").toStringList());
  finish(std::move(folder));
}

void PortalChooser::finish(Folder folder) {
  if (done_) return;
  done_ = true;
  QDBusConnection::sessionBus().disconnect(kService, path_, kRequest, "Response", this,
                                           SLOT(on_response(uint, QVariantMap)));
  if (answer_) answer_(std::move(folder));
  deleteLater();
}

}  // namespace tavlin_platform::chooser
