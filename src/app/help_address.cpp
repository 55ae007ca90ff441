#include "app/help_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tesserine {

QUrl HelpAddress(const QString& setting, const QStringList& pages) {
  if (!setting.trimmed().isEmpty()) return QUrl::fromUserInput(setting.trimmed());
  for (const QString& page : pages) {
    if (QFileInfo::exists(page)) return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
  }
  return pages.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(pages.front()));
}

QUrl HelpAddress() {
  const QString program_folder = QCoreApplication::applicationDirPath();
  // Installed, and in a build tree, the page lies in share/ beside the program's folder.
  return HelpAddress(qEnvironmentVariable("TESSERINE_HELP_URL"),
                     {program_folder + QStringLiteral("/../share/tesserine/help/index.html")});
}

}  // namespace tesserine
