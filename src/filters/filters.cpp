/*
 * Turns a list index or a short name into a filter kind and runs that filter, with parameters
 * fixed here, on an image or on the working image's current layer. List index, enum value and
 * place in the name table are one number, which the casts rely on, so they must change together.
 */
#include "filters/filters.h"

#include "filters/auto_sharp.h"
#include "filters/deinterlace.h"
#include "filters/gain_offset.h"
#include "filters/gamma_correct.h"
#include "filters/image_enhance.h"
#include "filters/white_balance.h"

namespace tesserine {
namespace {

constexpr std::string_view kNames[kFilterCount] = {"gain",        "sharpen", "enhance",
                                                   "deinterlace", "gamma",   "white-balance"};

}  // namespace

std::optional<FilterKind> FilterAt(int index) {
  if (index < 0 || index >= kFilterCount) return std::nullopt;
  return static_cast<FilterKind>(index);
}

std::string_view FilterName(FilterKind kind) {
  // The kind must be one of the six enumerators, since its value indexes the table directly.
  return kNames[static_cast<int>(kind)];
}

std::optional<FilterKind> FilterNamed(std::string_view name) {
  for (int i = 0; i < kFilterCount; ++i) {
    if (kNames[i] == name) return static_cast<FilterKind>(i);
  }
  return std::nullopt;
}

FilterOutcome RunFilter(Image& image, FilterKind kind, const FilterProgress& events) {
  switch (kind) {
    case FilterKind::kGainOffset:
      AdjustGainOffset(image, events);
      break;
    case FilterKind::kSharpen:
      AutoSharp(image, 68, 0.035, events);
      break;
    case FilterKind::kEnhance:
      AutoImageEnhance3(image, 80, 0.35, events);
      break;
    case FilterKind::kDeinterlace:
      return Deinterlace(image, true) ? FilterOutcome::kApplied : FilterOutcome::kNoInterlacing;
    case FilterKind::kGamma:
      GammaCorrect(image, 1.5, kAllChannels, events);
      break;
    case FilterKind::kWhiteBalance:
      WhiteBalance_AutoWhite(image, events);
      break;
  }
  // Reached by the filters that break out of the switch, so kApplied also covers a run that
  // changed nothing, such as a gain stretch on a full-range picture.
  return FilterOutcome::kApplied;
}

FilterOutcome ApplyFilter(WorkingImage& working, FilterKind kind, const FilterProgress& events) {
  return RunFilter(working.Picture().CurrentLayer().image, kind, events);
}

}  // namespace tesserine
