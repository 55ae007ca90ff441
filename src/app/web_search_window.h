#pragma once

#include "app/tool_window.h"

namespace tesserine {

// The tool window that fills the tile library from an image search on the web.
class WebSearchWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit WebSearchWindow(QWidget* parent = nullptr);
};

}  // namespace tesserine
