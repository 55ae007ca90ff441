/*
 * Builds the pixmap anew on each call, from the embedded picture and a mask of its key colour.
 */
#include "app/logo.h"

#include <QBitmap>
#include <QImage>

namespace tesserine {

QPixmap Logo() {
  const QImage picture(QStringLiteral(":/tesserine/logo.png"));
  QPixmap logo = QPixmap::fromImage(picture);
  logo.setMask(QBitmap::fromImage(picture.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
  return logo;
}

}  // namespace tesserine
