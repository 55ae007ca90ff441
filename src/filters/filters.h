#pragma once

#include <optional>
#include <string_view>

#include "filters/row_stages.h"
#include "imaging/image.h"
#include "imaging/working_image.h"

namespace tesserine {

// The six enhancement filters, in the order the filter window lists them.
enum class FilterKind {
  kGainOffset,    // AdjustGainOffset
  kSharpen,       // AutoSharp, intensity 68, edge rate 0.035
  kEnhance,       // AutoImageEnhance3, saturation 80 per cent, output gamma 0.35
  kDeinterlace,   // Deinterlace, automatic detection
  kGamma,         // GammaCorrect, gamma 1.5 on red, green and blue
  kWhiteBalance,  // WhiteBalance_AutoWhite
};
inline constexpr int kFilterCount = 6;

// The filter at a position of the window's list; nothing for any other index (-1: none chosen).
std::optional<FilterKind> FilterAt(int index);

// The short names of the command line: gain, sharpen, enhance, deinterlace, gamma, white-balance.
std::string_view FilterName(FilterKind kind);
std::optional<FilterKind> FilterNamed(std::string_view name);

// What a run of a filter found.
enum class FilterOutcome {
  kApplied,
  kNoInterlacing,  // the de-interlacing found no line structure and left the picture unchanged
};

// Runs a filter with its fixed parameters. Every filter but the de-interlacing reports its
// progress and the end of its work through `events`; the de-interlacing reports neither.
FilterOutcome RunFilter(Image& image, FilterKind kind, const FilterProgress& events = {});

// Runs a filter on the working image's current layer. A filter that throws (stopped through
// `events.cancel`, out of memory) may leave the picture half-changed: the document keeps the
// picture from before it and puts it back.
FilterOutcome ApplyFilter(WorkingImage& working, FilterKind kind,
                          const FilterProgress& events = {});

}  // namespace tesserine
