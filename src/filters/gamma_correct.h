#pragma once

#include "filters/row_stages.h"
#include "imaging/image.h"

namespace tesserine {

// The channels a filter acts on, any of them together.
enum ChannelSet : unsigned {
  kNoChannel = 0,
  kRedChannel = 1,
  kGreenChannel = 2,
  kBlueChannel = 4,
  kAllChannels = 7,
};

// Every value v of each named channel becomes round(255 x (v / 255)^(1 / gamma)): a gamma above 1
// brightens the middle tones and keeps 0 and 255. Throws Error for a gamma that is not a positive
// number.
void GammaCorrect(Image& image, double gamma, unsigned channels, const FilterProgress& events = {});

}  // namespace tesserine
