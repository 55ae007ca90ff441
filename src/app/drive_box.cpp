#include "app/drive_box.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStringList>

namespace tesserine {

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent) {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Single files mounted over others (a container's /etc/hosts) are no place for pictures.
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
      roots << volume.rootPath();
    }
  }
  if (!roots.contains(QStringLiteral("/"))) roots << QStringLiteral("/");
  roots.removeDuplicates();
  roots.sort();
  addItems(roots);
}

void DriveBox::ShowVolumeOf(const QString& path) {
  // The deepest root above the path: volumes are mounted inside one another.
  int best = -1;
  qsizetype best_length = -1;
  for (int i = 0; i < count(); ++i) {
    const QString root = itemText(i);
    const bool holds =
        root == QStringLiteral("/") || path == root ||
        path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
    if (holds && root.size() > best_length) {
      best = i;
      best_length = root.size();
    }
  }
  const QSignalBlocker quiet(this);
  setCurrentIndex(best);
}

}  // namespace tesserine
