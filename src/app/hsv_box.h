#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tesserine {

// A colour picker: a field of saturation (left to right) and value (bottom to top) for the
// chosen hue, and a hue bar on the right.
//
// It takes the keyboard's focus, shown by a frame, and its keys move the markers the way they
// point: Left and Right the saturation across the field, Up and Down the value up and down it,
// Page Up and Page Down the hue up and down its bar; one step each, kBigStep with Shift.
class HsvBox : public QWidget {
  Q_OBJECT

 public:
  explicit HsvBox(QWidget* parent = nullptr);

  QColor Colour() const { return colour_; }
  // Picks a colour without counting as a change.
  void SetColour(const QColor& colour);

  // The areas the user clicks in, in widget pixels.
  QRect Field() const;
  QRect HueBar() const;

  // A step with Shift, in the units of the hue (degrees) and of the saturation and value (0..255).
  static constexpr int kBigStep = 16;

 signals:
  void Changed(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Dragging { kNothing, kField, kHue };
  void Pick(QPoint at);
  // Shows and tells the colour of hue_, saturation_ and value_.
  void Choose();

  int hue_ = 0;         // 0..359
  int saturation_ = 0;  // 0..255
  int value_ = 0;       // 0..255
  QColor colour_ = Qt::black;
  Dragging dragging_ = Dragging::kNothing;
  QImage field_;  // the field for hue_
  int field_hue_ = -1;
};

}  // namespace tesserine
