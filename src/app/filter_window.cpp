#include "app/filter_window.h"

namespace tesserine {

FilterWindow::FilterWindow(QWidget* parent)
    : ToolWindow(QStringLiteral("Filtres graphiques"), QSize(266, 66), parent) {
  setObjectName(QStringLiteral("FilterWindow"));
}

}  // namespace tesserine
