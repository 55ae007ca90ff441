#pragma once

#include "app/tool_window.h"

namespace tesserine {

// The tool window that applies the enhancement filters to the working image.
class FilterWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit FilterWindow(QWidget* parent = nullptr);
};

}  // namespace tesserine
