#pragma once

#include <stdexcept>
#include <string>

namespace tesserine {

// Every failure a user can act on: the message says what failed and why, naming the file or
// address involved.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tesserine
