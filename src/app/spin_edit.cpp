/*
 * Keeps no number of its own: each read parses the line edit's text, with the minimum standing in
 * for whatever does not parse. SetValue clamps, formats and writes that text, and both stepping
 * and losing the focus go through it, so typing alone never enforces the range.
 */
#include "app/spin_edit.h"

#include <algorithm>

#include <QLineEdit>

namespace tesserine {

bool IsInteger(const QString& text) {
  bool ok = false;
  text.trimmed().toInt(&ok);
  return ok;
}

SpinEdit::SpinEdit(int minimum, int maximum, int value, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {
  setAccelerated(true);
  // Set before the connection below, so the initial text raises no Changed; it is not clamped
  // here.
  lineEdit()->setText(QString::number(value));
  connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::Changed);
}

int SpinEdit::Value() const {
  bool ok = false;
  const int value = text().trimmed().toInt(&ok);
  return ok ? value : minimum_;
}

int SpinEdit::Clamped(long long value) const {
  if (minimum_ == maximum_) return static_cast<int>(value);
  return static_cast<int>(std::clamp<long long>(value, minimum_, maximum_));
}

QString SpinEdit::TextOf(int value) const {
  return value == minimum_ && !special_text_.isEmpty() ? special_text_ : QString::number(value);
}

void SpinEdit::SetValue(int value) {
  const QString text = TextOf(Clamped(value));
  if (text != lineEdit()->text()) lineEdit()->setText(text);
}

void SpinEdit::SetSpecialValueText(const QString& text) {
  const bool at_minimum = Value() == minimum_;
  special_text_ = text;
  if (at_minimum) SetValue(minimum_);
}

void SpinEdit::stepBy(int steps) {
  // Added as long long, so a step up from near INT_MAX cannot overflow before the clamp.
  SetValue(Clamped(static_cast<long long>(Value()) + steps));
  selectAll();
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
  // Tested first, since the character filter below would reject a special text made of letters.
  if (!special_text_.isEmpty() && input == special_text_) return QValidator::Acceptable;
  // Digits and signs only; whether they make an integer is decided when the box is read.
  for (const QChar c : input) {
    if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('+') && c != QLatin1Char(' ')) {
      return QValidator::Invalid;
    }
  }
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractSpinBox::focusOutEvent(event);
  // With a range of 1 to 50, "70" becomes "50" and an empty box takes the minimum.
  SetValue(Value());
}

}  // namespace tesserine
