#include "app/web_search_window.h"

namespace tesserine {

WebSearchWindow::WebSearchWindow(QWidget* parent)
    : ToolWindow(QStringLiteral("Rechercher sur internet les mosaïques"), QSize(550, 290), parent) {
  setObjectName(QStringLiteral("WebSearchWindow"));
}

}  // namespace tesserine
