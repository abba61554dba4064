#include "platform/chooser/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QWindow>

#include "platform/chooser/portal_chooser.h"
#include "platform/desktop/session_bus.h"

namespace tavlin_platform {

namespace {

using Answer = std::function<void(std::optional<std::filesystem::path>)>;

// Qt's dialog: the desktop's own where Qt's platform theme brings one (KDE's, GTK's), else
// Qt's widgets.
void open_qt_chooser(const std::string& title, const std::string& accept,
                     const std::optional<std::filesystem::path>& start, QWindow* owner,
                     Answer answer) {
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!accept.empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(accept));
  if (start) dialog->setDirectory(QFile::decodeName(start->c_str()));
  if (owner) {
    // Window managers keep a transient above its owner; floating too keeps it above an
    // owner that floats under those that do not lift transients to their owner's layer.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->winId();  // the native window, so that its owner is named before it maps
    dialog->windowHandle()->setTransientParent(owner);
  }
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     std::optional<std::filesystem::path> chosen;
                     const QStringList files = dialog->selectedFiles();
                     if (result == QDialog::Accepted && !files.isEmpty()) {
                       // Paths are bytes on Linux: encode back the way Qt decoded them.
                       const QByteArray bytes = QFile::encodeName(QDir::cleanPath(files.first()));
                       chosen = std::filesystem::path(
                           std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
                     }
                     answer(std::move(chosen));
                   });
  dialog->open();
}

}  // namespace

void open_folder_chooser(const std::string& title, const std::string& accept,
                         const std::optional<std::filesystem::path>& start, QWindow* owner,
                         Answer answer) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    answer(std::nullopt);
    return;
  }
  // Without a named session bus Qt would start one of its own: there is no portal then.
  if (!session_bus_named()) {
    open_qt_chooser(title, accept, start, owner, std::move(answer));
    return;
  }
  chooser::PortalRequest request{title, accept, start, QString(), owner != nullptr};
  // The portal's dialog is the panel's on X11; elsewhere it has no owner to name.
  if (owner && QGuiApplication::platformName() == "xcb")
    request.parent_window = QStringLiteral("x11:%1").arg(owner->winId(), 0, 16);
  // The owner may be gone by the time the portal answers, or refuses.
  QPointer<QWindow> guarded(owner);
  chooser::portal_chooses_folders([request, guarded, answer = std::move(answer)](bool offered) {
    auto fallback = [request, guarded, answer] {
      open_qt_chooser(request.title, request.accept, request.start, guarded.data(), answer);
    };
    if (!offered) {
      fallback();
      return;
    }
    chooser::PortalChooser::open(request, answer, fallback);
  });
}

}  // namespace tavlin_platform
