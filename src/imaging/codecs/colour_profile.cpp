#include "imaging/codecs/colour_profile.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/read_warning.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Little CMS reports damaged profiles through a global handler; the return values say enough.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

Profile OpenProfile(std::span<const std::uint8_t> icc) {
  static const bool quiet = (cmsSetLogErrorHandler(Quiet), true);
  (void)quiet;
  if (icc.size() < 132) return nullptr;  // a header and a tag count
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

bool DescribesSrgb(void* profile) {
  char description[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
  return std::strstr(description, "sRGB") != nullptr;
}

Transform ToSrgb(void* profile, cmsUInt32Number input_format) {
  const Profile srgb(cmsCreate_sRGBProfile());
  // No cache: the transform is shared by the workers below.
  return Transform(cmsCreateTransform(profile, input_format, srgb.get(), TYPE_RGB_8,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
}

}  // namespace

void ConvertProfileToSrgb(Image& image, std::span<const std::uint8_t> icc,
                          const std::string& what) {
  if (icc.empty() || image.Empty()) return;
  const Profile profile = OpenProfile(icc);
  if (!profile) {
    ReportReadWarning(what, "damaged colour profile ignored, the picture is read as sRGB");
    return;
  }
  // Held as a number: a damaged profile may name a colour space outside the enumeration.
  const std::uint32_t space = cmsGetColorSpace(profile.get());
  // Grey pictures are already expanded to neutral RGB; CMYK ones converted by their decoder,
  // through this profile when it can (see CmykToSrgb).
  if (space == cmsSigGrayData || space == cmsSigCmykData) return;
  if (space != cmsSigRgbData) {
    ReportReadWarning(what,
                      "colour profile for another colour space ignored, the picture is "
                      "read as sRGB");
    return;
  }
  if (DescribesSrgb(profile.get())) return;
  const Transform transform = ToSrgb(profile.get(), TYPE_RGB_8);
  if (!transform) {
    ReportReadWarning(what, "unusable colour profile ignored, the picture is read as sRGB");
    return;
  }
  ParallelFor(image.Height(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      cmsDoTransform(transform.get(), image.Row(y), image.Row(y),
                     static_cast<cmsUInt32Number>(image.Width()));
    }
  });
}

void CmykToSrgb::Deleter::operator()(void* transform) const {
  cmsDeleteTransform(transform);
}

bool CmykToSrgb::Open(std::span<const std::uint8_t> icc, bool inverted, const std::string& what) {
  transform_.reset();
  // A damaged profile is reported once, when the metadata is read beside the pixels.
  const Profile profile = OpenProfile(icc);
  if (!profile || static_cast<std::uint32_t>(cmsGetColorSpace(profile.get())) != cmsSigCmykData) {
    return false;
  }
  // Little CMS's "reversed" CMYK is Adobe's: 0 is full ink.
  transform_.reset(ToSrgb(profile.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8).release());
  if (!Ready()) {
    ReportReadWarning(what, "unusable colour profile ignored, the colours are converted plainly");
  }
  return Ready();
}

void CmykToSrgb::Convert(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const {
  cmsDoTransform(transform_.get(), cmyk, rgb, static_cast<cmsUInt32Number>(width));
}

std::span<const std::uint8_t> SrgbProfile() {
  static const std::vector<std::uint8_t> bytes = [] {
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb.get(), nullptr, &size);
    std::vector<std::uint8_t> out(size);
    cmsSaveProfileToMem(srgb.get(), out.data(), &size);
    return out;
  }();
  return bytes;
}

}  // namespace tesserine
