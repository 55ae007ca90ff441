#pragma once

#include <functional>

namespace tesserine {

class TileLibrary;

// What a tile source's "Choisir ces images" acts on: the tile library it fills, the main window's
// undo button it disables and the different-images mosaic it starts.
struct TileSourceMosaic {
  TileLibrary* library = nullptr;
  std::function<void()> disable_undo;
  std::function<void()> run;
};

}  // namespace tesserine
