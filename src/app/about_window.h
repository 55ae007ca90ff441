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
  void onOkClicked();

  QLabel* logo_;
  QLabel* noticeLabel_;
  QLabel* versionLabel_;
  QPushButton* okButton_;
};

}  // namespace tesserine
