#include "platform/chooser/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QWindow>

namespace tavlin_platform {

void open_folder_chooser(const std::string& title, const std::string& accept,
                         const std::optional<std::filesystem::path>& start, QWindow* owner,
                         std::function<void(std::optional<std::filesystem::path>)> answer) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    answer(std::nullopt);
    return;
  }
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

}  // namespace tavlin_platform
