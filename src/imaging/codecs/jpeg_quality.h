#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tesserine {

// The quality (1-100) on the usual JPEG tools' scale at which the file's luminance quantisation
// table was made, found by comparing it with the standard table scaled for each quality; nullopt
// when the data holds no quantisation table before its first scan.
std::optional<int> EstimateJpegQuality(std::span<const std::uint8_t> bytes);

}  // namespace tesserine
