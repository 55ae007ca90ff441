#pragma once

#include <functional>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

// The levels of a picture halved again and again, made as the picture's rows arrive, top to
// bottom, and handed on level by level in bands of whole rows: what a pyramidal file written as
// a stream needs, holding one band of each level at a time.
//
// Level 0 is the picture; level k is level k - 1 halved, its sides rounded up, each pixel the
// rounded mean of the 2 x 2 pixels it covers (2 x 1, 1 x 2 or 1 x 1 at an odd edge). Each level
// goes to `emit` in bands of `band_height` rows (the last band of a level may be shorter), in
// order within the level; the band of level k + 1 that a band of level k completes comes right
// after it. `emit` may run parallel loops of its own.
class BandPyramid {
 public:
  using Emit = std::function<void(int level, const ImageView& band, int top)>;

  // `levels` counts level 0; `band_height` must be even.
  BandPyramid(int width, int height, int levels, int band_height, Emit emit);

  // ceil(side / 2^level): a side of the picture at a level.
  static int LevelSide(int side, int level);
  // Levels from the picture down to the first whose sides are both at most `side` pixels.
  static int LevelsDownTo(int width, int height, int side);

  int Levels() const { return static_cast<int>(levels_.size()); }

  // The next rows of the picture, any number of them.
  void Add(const ImageView& rows);
  // After the last row; throws Error when the rows added do not make the picture's height.
  void Finish();

 private:
  struct Level {
    int width = 0;
    int height = 0;
    Image band;      // band_height rows of the level
    int filled = 0;  // rows of `band` written
    int top = 0;     // the level's row at band's first row
  };
  // Hands on `band` (rows of level k starting at `top`) and makes its halving into level k + 1.
  void Complete(int k, const ImageView& band, int top);
  // Appends rows of level k, completing bands as they fill.
  void Append(int k, const ImageView& rows);

  int band_height_;
  Emit emit_;
  std::vector<Level> levels_;
};

}  // namespace tesserine
