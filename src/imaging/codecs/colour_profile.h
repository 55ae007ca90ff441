#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/image.h"

namespace tesserine {

// Converts an RGB picture described by the ICC profile `icc` to sRGB in place (perceptual intent).
// An empty profile, or one that already describes sRGB, leaves the pixels alone. A profile that
// cannot be used (damaged, not an RGB or grey profile) leaves them alone too and is reported
// through ReportReadWarning: the picture is then taken as sRGB.
void ConvertProfileToSrgb(Image& image, std::span<const std::uint8_t> icc, const std::string& what);

// Turns rows of CMYK pixels (four bytes a pixel) into sRGB through the picture's own CMYK profile.
class CmykToSrgb {
 public:
  // Ready when `icc` is a CMYK profile Little CMS can use. `inverted` says the samples are stored
  // as Adobe's programs write them, 0 meaning full ink. A profile that is not a CMYK one, or
  // cannot be used, leaves it not ready: the caller keeps its own conversion. A CMYK profile
  // that cannot be used is reported through ReportReadWarning naming `what`.
  bool Open(std::span<const std::uint8_t> icc, bool inverted, const std::string& what);
  bool Ready() const { return transform_ != nullptr; }
  // Safe to call from several threads on the same object.
  void Convert(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const;

 private:
  struct Deleter {
    void operator()(void* transform) const;
  };
  std::unique_ptr<void, Deleter> transform_;
};

// The sRGB profile the program writes into files that hold one.
std::span<const std::uint8_t> SrgbProfile();

}  // namespace tesserine
