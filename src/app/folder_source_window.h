#pragma once

#include "app/tool_window.h"

namespace tesserine {

// The tool window that fills the tile library from the image files of a folder.
class FolderSourceWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit FolderSourceWindow(QWidget* parent = nullptr);
};

}  // namespace tesserine
