#pragma once

#include <vector>

#include "imaging/image.h"

namespace tesserine {

// Copies of a picture halved again and again, made when first asked for, so a zoomed-out view
// reads about as many pixels as it shows however large the picture is.
class DisplayPyramid {
 public:
  // Forgets the copies; to be called whenever the picture changes.
  void Reset() { reduced_.clear(); }

  // Level 0 is the picture; level k is level k - 1 halved (2 x 2 means), at least 1 x 1. The
  // picture is passed each time, as the pyramid keeps no reference to it.
  const Image& Level(const Image& picture, int level);

  // The level to draw from at a display scale (1 = one screen pixel a picture pixel): the most
  // reduced one still at least as large as what is shown.
  static int LevelFor(double scale, int picture_width, int picture_height);

 private:
  std::vector<Image> reduced_;  // levels 1, 2, ...
};

}  // namespace tesserine
