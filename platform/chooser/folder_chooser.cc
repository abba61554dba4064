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

}  // namespace tavlin_platform
