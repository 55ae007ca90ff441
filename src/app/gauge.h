#pragma once

#include <QWidget>

namespace tesserine {

// A horizontal progress bar that shows its per cent as text.
class Gauge : public QWidget {
  Q_OBJECT

 public:
  explicit Gauge(QWidget* parent = nullptr);

  int Maximum() const { return maximum_; }
  int Position() const { return position_; }
  // Position as a per cent of the maximum, truncated.
  int Percent() const;

  void SetMaximum(int maximum);
  void SetPosition(int position);

  static constexpr QRgb kFillColour = qRgb(166, 202, 240);

 signals:
  void MaximumChanged(int maximum);
  void PositionChanged(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowIfPercentChanged();

  int maximum_ = 100;
  int position_ = 0;
  int shown_percent_ = 0;
};

}  // namespace tesserine
