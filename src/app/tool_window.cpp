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
  const bool appearing = visible && !isVisible();
  // Placed before the first showing, so the window never appears elsewhere first.
  if (visible && !placed_ && anchor_) {
    placed_ = true;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    move(CentredOn(anchor_(), frameGeometry().size(), desktop));
  }
  QWidget::setVisible(visible);
  if (!visible) return;
  // Shown by a button of another window, it would otherwise leave the keyboard there.
  raise();
  activateWindow();
  // Shown again while up, it keeps the control the user was in.
  if (QWidget* first = FirstControl(); appearing && first != nullptr) {
    first->setFocus(Qt::ActiveWindowFocusReason);
  }
}

QWidget* ToolWindow::FirstControl() const {
  const auto takes_focus = [this](const QWidget* control) {
    return control->isEnabled() && control->isVisibleTo(this) &&
           (control->focusPolicy() & Qt::TabFocus) != 0;
  };
  if (first_control_ != nullptr && takes_focus(first_control_)) return first_control_;
  for (QWidget* control = nextInFocusChain(); control != this;
       control = control->nextInFocusChain()) {
    if (isAncestorOf(control) && takes_focus(control)) return control;
  }
  return nullptr;
}

}  // namespace tesserine
