#pragma once

#include <functional>
#include <vector>

#include "document/document.h"
#include "tiles/credits.h"

namespace tesserine {

class TileLibrary;

// What a tile source's "Choisir ces images" acts on: the tile library it fills, the main window's
// undo button it disables and the different-images mosaic (or poster) it starts, with the filling
// of the library inside the job when the source has not filled it beforehand, and, for tiles that
// carry credits, item i's credit in `item_credits[i]`: what the mosaic or poster made of them owes
// the authors of the tiles it laid. `started` runs once the job is about to start, after a
// poster's file has been asked for (the source window hides then): a cancelled file dialog starts
// nothing and leaves the source window as it was.
struct TileSourceMosaic {
  TileLibrary* library = nullptr;
  std::function<void()> disable_undo;
  std::function<void(const Document::LibraryFill& fill, const std::vector<TileCredit>& item_credits,
                     const std::function<void()>& started)>
      run;
};

}  // namespace tesserine
