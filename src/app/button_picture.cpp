/*
 * Builds an icon from the desktop theme, with a built-in resource as fallback.
 */
#include "app/button_picture.h"

namespace tesserine {

QIcon ButtonPicture(const QString& theme_name, const QString& own_picture) {
  return QIcon::fromTheme(theme_name, QIcon(QStringLiteral(":/tesserine/icons/") + own_picture));
}

}  // namespace tesserine
