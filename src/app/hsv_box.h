#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tesserine {

// A colour picker: a field of saturation (left to right) and value (bottom to top) for the
// chosen hue, and a hue bar on the right.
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

 signals:
  void Changed(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Dragging { kNothing, kField, kHue };
  void Pick(QPoint at);

  int hue_ = 0;         // 0..359
  int saturation_ = 0;  // 0..255
  int value_ = 0;       // 0..255
  QColor colour_ = Qt::black;
  Dragging dragging_ = Dragging::kNothing;
  QImage field_;  // the field for hue_
  int field_hue_ = -1;
};

}  // namespace tesserine
