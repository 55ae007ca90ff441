#pragma once

#include <QString>

namespace tesserine {

// A number in the program's language, as the windows show sizes: digits grouped by three, its
// decimal mark ("15 720", "133,1"; "15,720", "133.1" in English).
QString Figures(double value, int decimals = 0);

}  // namespace tesserine
