#pragma once

#include <functional>
#include <vector>

#include "document/document.h"
#include "tiles/credits.h"

namespace tesserine {

class TileLibrary;

// What a tile source's "Choisir ces images" acts on: the tile library it fills, the main window's
// undo button it disables and the different-images mosaic it starts (with the filling of the
// library inside the mosaic's job, when the source has not filled it beforehand); and, for tiles
// that carry credits, where the mosaic made of them keeps the credits of the tiles laid.
struct TileSourceMosaic {
  TileLibrary* library = nullptr;
  std::function<void()> disable_undo;
  std::function<void(const Document::LibraryFill& fill)> run;
  std::function<void(std::vector<TileCredit> laid)> credit_picture;
};

}  // namespace tesserine
