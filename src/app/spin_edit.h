#pragma once

#include <QAbstractSpinBox>

namespace tesserine {

// A numeric box with up and down buttons. It reads as the integer in its text, or as its minimum
// when the text is not one; it leaves the text alone while the user types and brings the value
// into its range when it loses the focus (unless minimum and maximum are equal).
class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  SpinEdit(int minimum, int maximum, int value, QWidget* parent = nullptr);

  int Value() const;
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // A new range leaves the value as it is.
  void SetMinimum(int minimum) { minimum_ = minimum; }
  void SetMaximum(int maximum) { maximum_ = maximum; }
  // Sets the text to the value brought into the range; counts as a change when the text changes.
  void SetValue(int value);
  // Shown instead of the minimum, as QSpinBox::setSpecialValueText does; empty shows the figure.
  // The text reads as the minimum, as any text that is not an integer does.
  void SetSpecialValueText(const QString& text);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& position) const override;

 signals:
  // The text changed, by typing or by SetValue.
  void Changed();

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamped(long long value) const;
  QString TextOf(int value) const;

  int minimum_;
  int maximum_;
  QString special_text_;
};

// True when the text is a 32-bit integer.
bool IsInteger(const QString& text);

}  // namespace tesserine
