#pragma once

#include <QPixmap>

namespace tesserine {

// The program's 365 x 365 logo. Its magenta pixels are the colour key: they come out
// see-through.
QPixmap Logo();

inline constexpr int kLogoSide = 365;

}  // namespace tesserine
