#pragma once

#include "app/dialogs.h"
#include "app/tool_window.h"

class QComboBox;
class QPushButton;

namespace tesserine {

class MainWindow;

// The tool window that applies one of the enhancement filters to the working image.
class FilterWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit FilterWindow(const Dialogs& dialogs, QWidget* parent = nullptr);

  // The window whose working image the filters change, whose gauge shows their progress and
  // whose undo button they enable.
  void SetMainWindow(MainWindow* main) { main_ = main; }

  static constexpr char kPrompt[] = "Choisissez le filtre";

 private:
  void ComboBox1Change();
  void Button1Click();
  // The entry whose text the box shows; -1 when it shows a text of its own.
  int SelectedIndex() const;

  const Dialogs& dialogs_;
  MainWindow* main_ = nullptr;
  QComboBox* ComboBox1;
  QPushButton* Button1;
};

}  // namespace tesserine
