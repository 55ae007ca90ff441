#include "app/folder_source_window.h"

namespace tesserine {

FolderSourceWindow::FolderSourceWindow(QWidget* parent)
    : ToolWindow(QStringLiteral("Choix du dossier des mosaïques"), QSize(550, 290), parent) {
  setObjectName(QStringLiteral("FolderSourceWindow"));
}

}  // namespace tesserine
