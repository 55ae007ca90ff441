#pragma once

#include <QIcon>

namespace tesserine {

// A command button's picture: the desktop theme's icon of that standard name, or the program's
// own picture when the theme has none.
QIcon ButtonPicture(const QString& theme_name, const QString& own_picture);

}  // namespace tesserine
