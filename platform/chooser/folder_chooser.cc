#include "platform/chooser/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace tavlin_platform {

std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                   const std::filesystem::path& start) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
                                                           QFile::decodeName(start.c_str()),
                                                           QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  // Paths are bytes on Linux: encode back the way Qt decoded them.
  const QByteArray bytes = QFile::encodeName(QDir::cleanPath(chosen));
  return std::filesystem::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void open_folder_chooser(const std::string& title, const std::string& accept,
                         std::function<void(std::optional<std::filesystem::path>)> answer) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    answer(std::nullopt);
    return;
  }
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(accept));
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     std::optional<std::filesystem::path> chosen;
                     const QStringList files = dialog->selectedFiles();
                     if (result == QDialog::Accepted && !files.isEmpty()) {
                       const QByteArray bytes = QFile::encodeName(QDir::cleanPath(files.first()));
                       chosen = std::filesystem::path(
                           std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
                     }
                     answer(std::move(chosen));
                   });
  dialog->open();
}

}  // namespace tavlin_platform
