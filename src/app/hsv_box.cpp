/*
 * Keeps a colour as hue, saturation and value beside the resulting RGB colour, and lets the mouse
 * and the keyboard change it. A left press decides which area the drag belongs to, and Pick turns
 * each pointer position into numbers for that area until the release. Mouse and keys both end in
 * Choose, which rebuilds the colour, repaints and emits Changed; SetColour does its own update and
 * emits nothing. Painting reads the same numbers back to place the markers.
 */
#include "app/hsv_box.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tesserine {
namespace {
constexpr int kHueBarWidth = 16;
constexpr int kGap = 4;
constexpr int kFocusFrame = 2;
}  // namespace

HsvBox::HsvBox(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

QRect HsvBox::Field() const {
  // For a widget 200 pixels wide the field covers x 0 to 179, the gap 180 to 183 and the hue bar
  // 184 to 199.
  return {0, 0, width() - kHueBarWidth - kGap, height()};
}

QRect HsvBox::HueBar() const {
  return {width() - kHueBarWidth, 0, kHueBarWidth, height()};
}

void HsvBox::SetColour(const QColor& colour) {
  const QColor hsv = colour.toHsv();
  // Qt gives greys a hue of -1, which fromHsv and the bar's marker cannot use, so they take hue 0.
  hue_ = std::max(0, hsv.hsvHue());
  saturation_ = hsv.hsvSaturation();
  value_ = hsv.value();
  colour_ = colour.toRgb();
  update();
}

void HsvBox::Pick(QPoint at) {
  if (dragging_ == Dragging::kField) {
    const QRect field = Field();
    // Clamping lets a drag that leaves the area go on along its edge, so the extremes are easy to
    // reach.
    const int x = std::clamp(at.x(), field.left(), field.right());
    const int y = std::clamp(at.y(), field.top(), field.bottom());
    saturation_ = 255 * (x - field.left()) / std::max(1, field.width() - 1);
    // Dividing by the height less one makes both ends exact: with 101 rows, row 0 gives 255, row
    // 50 gives 128 and row 100 gives 0.
    value_ = 255 - 255 * (y - field.top()) / std::max(1, field.height() - 1);
  } else if (dragging_ == Dragging::kHue) {
    const QRect bar = HueBar();
    const int y = std::clamp(at.y(), bar.top(), bar.bottom());
    hue_ = 359 * (y - bar.top()) / std::max(1, bar.height() - 1);
  } else {
    return;
  }
  Choose();
}

void HsvBox::Choose() {
  colour_ = QColor::fromHsv(hue_, saturation_, value_).toRgb();
  update();
  emit Changed(colour_);
}

void HsvBox::keyPressEvent(QKeyEvent* event) {
  const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? kBigStep : 1;
  int* moved = nullptr;
  int by = 0;
  int largest = 255;
  switch (event->key()) {
    case Qt::Key_Left:
      moved = &saturation_;
      by = -step;
      break;
    case Qt::Key_Right:
      moved = &saturation_;
      by = step;
      break;
    case Qt::Key_Up:
      moved = &value_;
      by = step;
      break;
    case Qt::Key_Down:
      moved = &value_;
      by = -step;
      break;
    // The hue bar runs from 0 at its top to 359 at its bottom.
    case Qt::Key_PageUp:
      moved = &hue_;
      by = -step;
      largest = 359;
      break;
    case Qt::Key_PageDown:
      moved = &hue_;
      by = step;
      largest = 359;
      break;
    default:
      // The base class ignores the key, so a parent widget can still handle it.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
  const int before = *moved;
  *moved = std::clamp(before + by, 0, largest);
  // Values stop at their ends and do not wrap: hue 350 plus 16 gives 359. A key pressed at the end
  // is accepted but emits nothing.
  if (*moved != before) Choose();
}

void HsvBox::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void HsvBox::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void HsvBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (Field().contains(at)) {
    dragging_ = Dragging::kField;
  } else if (HueBar().contains(at)) {
    dragging_ = Dragging::kHue;
  }
  // A press in the gap leaves dragging_ at kNothing, and Pick then returns without a change.
  Pick(at);
}

void HsvBox::mouseMoveEvent(QMouseEvent* event) {
  Pick(event->position().toPoint());
}

void HsvBox::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = Dragging::kNothing;
}

void HsvBox::paintEvent(QPaintEvent*) {
  const QRect field = Field();
  // The image depends on hue and size alone, so moving within the field redraws only the marker
  // over the kept image.
  if (field_hue_ != hue_ || field_.size() != field.size()) {
    field_ = QImage(field.size(), QImage::Format_RGB32);
    for (int y = 0; y < field.height(); ++y) {
      const int value = 255 - 255 * y / std::max(1, field.height() - 1);
      auto* line = reinterpret_cast<QRgb*>(field_.scanLine(y));
      for (int x = 0; x < field.width(); ++x) {
        const int saturation = 255 * x / std::max(1, field.width() - 1);
        line[x] = QColor::fromHsv(hue_, saturation, value).rgb();
      }
    }
    field_hue_ = hue_;
  }
  QPainter painter(this);
  painter.drawImage(field.topLeft(), field_);
  const QRect bar = HueBar();
  for (int y = 0; y < bar.height(); ++y) {
    painter.setPen(QColor::fromHsv(359 * y / std::max(1, bar.height() - 1), 255, 255));
    painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  // Markers for the current choice, in a colour that shows on light and dark alike.
  painter.setPen(value_ > 128 ? Qt::black : Qt::white);
  const int mx = field.left() + saturation_ * (field.width() - 1) / 255;
  const int my = field.top() + (255 - value_) * (field.height() - 1) / 255;
  painter.drawEllipse(QPoint(mx, my), 3, 3);
  const int hy = bar.top() + hue_ * (bar.height() - 1) / 359;
  painter.setPen(Qt::black);
  // The one-pixel pen makes this outline three rows high, centred on hy.
  painter.drawRect(bar.left(), hy - 1, bar.width() - 1, 2);
  if (!isEnabled()) painter.fillRect(rect(), QColor(255, 255, 255, 120));
  if (hasFocus()) {
    // The pen straddles its path, so insetting by half its width keeps the whole frame inside the
    // widget.
    painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrame));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(kFocusFrame / 2.0, kFocusFrame / 2.0,
                                             -kFocusFrame / 2.0, -kFocusFrame / 2.0));
  }
}

}  // namespace tesserine
