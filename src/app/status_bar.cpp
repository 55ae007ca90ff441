#include "app/status_bar.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tesserine {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusBar::SetPanelText(int panel, const QString& text) {
  QString& current = texts_.at(static_cast<std::size_t>(panel));
  if (current == text) return;
  current = text;
  emit PanelTextChanged(panel, text);
  // Long work lets pending events run right after it sets its state, so this shows in time; the
  // zoom read-out is written while the view paints, where an immediate repaint may not nest.
  update(PanelRect(panel));
}

QRect StatusBar::PanelRect(int panel) const {
  int left = 0;
  for (int i = 0; i < panel; ++i) left += kPanelWidths.at(static_cast<std::size_t>(i));
  const bool last = panel == kPanelCount - 1;
  const int width = last ? std::max(kPanelWidths.back(), this->width() - left)
                         : kPanelWidths.at(static_cast<std::size_t>(panel));
  return {left, 0, width, height()};
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  for (int panel = 0; panel < kPanelCount; ++panel) {
    const QRect box = PanelRect(panel).adjusted(0, 0, -2, 0);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = box;
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    const QRect inside = box.adjusted(3, 0, -3, 0);
    const QString text = fontMetrics().elidedText(texts_.at(static_cast<std::size_t>(panel)),
                                                  Qt::ElideRight, inside.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

}  // namespace tesserine
