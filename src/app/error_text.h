#pragma once

#include <exception>

#include <QString>

namespace tesserine {

// The error box's words for a failure: French, from the error's kind and arguments, naming the
// file, folder or address involved. A failure of no known kind keeps its own message. Empty for
// work the user stopped, which is no failure.
QString ErrorText(const std::exception& error);

}  // namespace tesserine
