#pragma once

#include "app/dialogs.h"
#include "app/tool_window.h"

class QComboBox;
class QPushButton;

namespace tesserine {

class DocumentAdapter;
class ProgressHost;

// The tool window that applies one of the enhancement filters to the working image.
class FilterWindow : public ToolWindow {
  Q_OBJECT

 public:
  // The filters change the document's picture; `host` shows their progress and stops them.
  FilterWindow(DocumentAdapter& document, ProgressHost& host, const Dialogs& dialogs,
               QWidget* parent = nullptr);

  static constexpr char kPrompt[] =
      QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Choisissez le filtre");

 private:
  void onFilterChosen();
  void onApplyClicked();
  // The entry whose text the box shows; -1 when it shows a text of its own.
  int SelectedIndex() const;

  DocumentAdapter& document_;
  ProgressHost& host_;
  const Dialogs& dialogs_;
  QComboBox* filterBox_;
  QPushButton* applyButton_;
};

}  // namespace tesserine
