// The desktop's own folder chooser, through xdg-desktop-portal's FileChooser interface on the
// session bus. Qt's portal support comes only with a platform theme for the whole program,
// and in Qt 6.4 it neither opens a folder chooser where asked nor falls back to Qt's dialog
// without a portal, so the chooser speaks to the portal itself.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QDBusServiceWatcher;

namespace tavlin_platform::chooser {

using Folder = std::optional<std::filesystem::path>;

// What the portal's chooser is asked.
struct PortalRequest {
  std::string title;
  std::string accept;                          // empty: the chooser's own word
  std::optional<std::filesystem::path> start;  // the folder it opens in
  QString parent_window;                       // "x11:{hex id}", or empty
  bool modal = false;
};

// The portal's options for a one-folder chooser: `handle_token` names the request.
QVariantMap portal_options(const PortalRequest& request, const QString& handle_token);

// The folder of a successful answer's "uris": the first, when it is a local file URI of an
// absolute path; nothing otherwise.
Folder folder_of_uris(const QStringList& uris);

// Asks whether the portal offers a chooser that picks folders (FileChooser version 3 or
// later); `then` gets the answer on the main thread, false without a session bus or portal.
void portal_chooses_folders(std::function<void(bool)> then);

// One open chooser of the portal. It answers once: the folder, or nothing when the user
// cancels, the portal answers oddly or goes away. `refused` runs instead when the portal
// turns the request down, so that the caller can offer Qt's own dialog. Deletes itself
// after either.
class PortalChooser : public QObject {
  Q_OBJECT

 public:
  static void open(const PortalRequest& request, std::function<void(Folder)> answer,
                   std::function<void()> refused);

 public Q_SLOTS:
  void on_response(uint response, const QVariantMap& results);

 private:
  PortalChooser(std::function<void(Folder)> answer, std::function<void()> refused);
  void listen(const QString& path);
  void finish(Folder folder);

  std::function<void(Folder)> answer_;
  std::function<void()> refused_;
  QString path_;  // the request object whose Response is awaited
  QDBusServiceWatcher* watcher_ = nullptr;
  bool done_ = false;
};

}  // namespace tavlin_platform::chooser
