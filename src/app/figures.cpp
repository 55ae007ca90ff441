#include "app/figures.h"

#include <QCoreApplication>

namespace tesserine {

QString Figures(double value, int decimals) {
  const QString group = QCoreApplication::translate("Figures", "\u00a0", "digit group separator");
  const QString mark = QCoreApplication::translate("Figures", ",", "decimal mark");
  // Digits in the C locale whatever the system's: the marks are the program's language's.
  const QString digits = QString::number(value, 'f', decimals);
  const qsizetype point = digits.indexOf(QLatin1Char('.'));
  QString whole = point < 0 ? digits : digits.left(point);
  const qsizetype first = whole.startsWith(QLatin1Char('-')) ? 1 : 0;
  for (qsizetype at = whole.size() - 3; at > first; at -= 3) whole.insert(at, group);
  return point < 0 ? whole : whole + mark + digits.mid(point + 1);
}

}  // namespace tesserine
