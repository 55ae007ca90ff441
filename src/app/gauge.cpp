#include "app/gauge.h"

#include <algorithm>

#include <QPainter>

namespace tesserine {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int Gauge::Percent() const {
  if (maximum_ <= 0) return 0;
  const long long percent = 100LL * std::clamp(position_, 0, maximum_) / maximum_;
  return static_cast<int>(percent);
}

void Gauge::SetMaximum(int maximum) {
  if (maximum == maximum_) return;
  maximum_ = maximum;
  emit MaximumChanged(maximum_);
  ShowIfPercentChanged();
}

void Gauge::SetPosition(int position) {
  if (position == position_) return;
  position_ = position;
  emit PositionChanged(position_);
  ShowIfPercentChanged();
}

void Gauge::ShowIfPercentChanged() {
  const int percent = Percent();
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  // Long work runs on this thread between event loop passes: paint now, not when it ends. Only
  // a change of the shown per cent repaints, so counting thousands of tiles stays cheap.
  if (isVisible()) repaint();
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int filled = width() * Percent() / 100;
  painter.fillRect(QRect(0, 0, filled, height()), QColor(kFillColour));
  painter.fillRect(QRect(filled, 0, width() - filled, height()), palette().color(QPalette::Button));
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(Percent()));
}

}  // namespace tesserine
