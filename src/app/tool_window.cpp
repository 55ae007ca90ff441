/*
 * Sets up the look shared by the small windows and centres such a window on its anchor just before
 * it is first shown.
 */
#include "app/tool_window.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

namespace tesserine {

QPoint CentredOn(const QRect& anchor, QSize size, const QRect& desktop) {
  const int left = anchor.left() + (anchor.width() - size.width()) / 2;
  const int top = anchor.top() + (anchor.height() - size.height()) / 2;
  // The clamp matters when the window is larger than its anchor: 300 wide on an anchor 100 wide at
  // 0 gives -100, raised to the desktop's left edge, 0.
  return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

ToolWindow::ToolWindow(const QString& caption, QSize client_size, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(caption);
  setFixedSize(client_size);
  setWindowOpacity(kOpacity);
  setAutoFillBackground(true);
}

void ToolWindow::setVisible(bool visible) {
  // Placed before the first showing, so the window never appears elsewhere first.
  if (visible && !placed_ && anchor_) {
    placed_ = true;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    move(CentredOn(anchor_(), frameGeometry().size(), desktop));
  }
  QWidget::setVisible(visible);
}

}  // namespace tesserine
