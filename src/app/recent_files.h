#pragma once

#include <QString>
#include <QStringList>

namespace tesserine {

// The files last opened or saved, newest first, kept between runs.
inline constexpr int kRecentFileCount = 10;

QStringList RecentFiles();
// Puts `path` first (once, whatever way it was written), keeping the newest kRecentFileCount.
void AddRecentFile(const QString& path);
void ClearRecentFiles();

}  // namespace tesserine
