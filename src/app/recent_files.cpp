/*
 * Keeps the recent list as one string list in QSettings; adding a path reads that list, edits the
 * copy and writes it back whole.
 */
#include "app/recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tesserine {
namespace {

constexpr char kRecentFilesKey[] = "recent/files";

}  // namespace

QStringList RecentFiles() {
  return QSettings().value(QString::fromLatin1(kRecentFilesKey)).toStringList();
}

void AddRecentFile(const QString& path) {
  if (path.isEmpty()) return;
  // Made absolute and cleaned so that a relative spelling matches the stored entry and removeAll
  // can drop it.
  const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QStringList files = RecentFiles();
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kRecentFileCount) files.removeLast();
  QSettings().setValue(QString::fromLatin1(kRecentFilesKey), files);
}

void ClearRecentFiles() {
  QSettings().remove(QString::fromLatin1(kRecentFilesKey));
}

}  // namespace tesserine
