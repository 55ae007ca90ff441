#pragma once

#include "app/tool_window.h"

class QLabel;
class QPushButton;

namespace tesserine {

// The logo, a notice line and the version.
class AboutWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* parent = nullptr);

 private:
  void Button1Click();

  QLabel* logoImage;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Button1;
};

}  // namespace tesserine
