#pragma once

#include <functional>

#include <QRect>
#include <QString>
#include <QWidget>

namespace tesserine {

// The style every small window of the program shares: see-through at 200 of 255, a tool frame,
// always on top, a fixed client size. At its first showing it is centred on the anchor
// rectangle (the splash window's); afterwards it stays where the user leaves it. Its close button
// only hides it. Shown, it comes to the front as the active window; when it was hidden, its first
// control takes the keyboard focus: the one set with SetFirstControl, else the first in the tab
// order that can take it.
class ToolWindow : public QWidget {
  Q_OBJECT

 public:
  ToolWindow(const QString& caption, QSize client_size, QWidget* parent = nullptr);

  static constexpr double kOpacity = 200.0 / 255.0;

  void SetAnchor(std::function<QRect()> anchor) { anchor_ = std::move(anchor); }
  void SetFirstControl(QWidget* control) { first_control_ = control; }

  void setVisible(bool visible) override;

 private:
  // The control given the focus at a showing.
  QWidget* FirstControl() const;

  std::function<QRect()> anchor_;
  bool placed_ = false;
  QWidget* first_control_ = nullptr;
};

// Top-left corner that centres `size` on `anchor`, kept right of and below the desktop's
// top-left corner.
QPoint CentredOn(const QRect& anchor, QSize size, const QRect& desktop);

// Names a control (its objectName, so tests find it) and puts it at its place in the client area.
template <typename Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

}  // namespace tesserine
