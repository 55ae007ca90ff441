#pragma once

#include <functional>
#include <vector>

#include "tiles/credits.h"

namespace tesserine {

class TileLibrary;

// What a tile source's "Choisir ces images" acts on: the tile library it fills, the main window's
// undo button it disables and the different-images mosaic it starts; and, for tiles that carry
// credits, where the mosaic made of them keeps the credits of the tiles laid.
struct TileSourceMosaic {
  TileLibrary* library = nullptr;
  std::function<void()> disable_undo;
  std::function<void()> run;
  std::function<void(std::vector<TileCredit> laid)> credit_picture;
};

}  // namespace tesserine
