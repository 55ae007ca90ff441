#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

// Status key of the tile analysis (the host words it).
inline constexpr char kAnalysisRunningStatus[] = "analysis";

// Analyses the library at the settings' tile size (in gray levels when asked), showing the
// analysis on the host. An empty library, or one of which no picture can be read, is refused, as
// is a stopped analysis; afterwards the host is left as a run's frame leaves it. The library
// tells which pictures could not be read (UnreadableNames).
void AnalyseTileLibrary(const MosaicSettings& settings, TileLibrary& library, ProgressHost& host,
                        const AnalysisOptions& analysis = {});

// The mosaic of a picture out of the analysed library's tiles, every choice made: each cell takes
// a tile drawn at random or the best match as the settings' placement says, shifted from that
// tile's own average towards the cell's colour. The library marks the items laid (LaidItems) and
// must outlive the result, as must the picture when no copy of it is made.
std::unique_ptr<PreparedMosaic> PrepareDifferentImagesMosaic(const Image& picture,
                                                             const MosaicSettings& settings,
                                                             TileLibrary& library,
                                                             const MosaicMaking& making,
                                                             ProgressHost& host);

// The same for any `count` tiles: each cell takes a tile drawn at random or the best match among
// the tiles' signatures (asked for only by best match), and `laid` (may be empty) is told of each
// tile laid, cell by cell. Best match lays only the tiles that the tiles call usable.
using SignatureSource = std::function<std::vector<TileSignature>()>;
std::unique_ptr<PreparedMosaic> PrepareMosaicOfTiles(const Image& picture,
                                                     const MosaicSettings& settings,
                                                     std::unique_ptr<MosaicTiles> tiles, int count,
                                                     const SignatureSource& signatures,
                                                     const MosaicMaking& making, ProgressHost& host,
                                                     const std::function<void(int)>& laid = {});

// The analysis, then the mosaic made in memory inside the run's frame. The picture is not
// changed.
MosaicPicture MakeDifferentImagesMosaic(const Image& picture, const MosaicSettings& settings,
                                        TileLibrary& library, ProgressHost& host,
                                        const AnalysisOptions& analysis = {},
                                        const MosaicMaking& making = {});

// For each cell of the grid (row by row), the library tile a best-match mosaic lays there. The
// library must be analysed; `picture` is the picture the grid is laid over. The pictures that
// could not be read are never laid.
std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const TileLibrary& library, int repeat_distance,
                                PlacementLimits limits = {});
std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const std::vector<TileSignature>& tiles, int repeat_distance,
                                const PlacementLimits& limits = {});
// For each item of the analysed library, whether it was read (and not left as the placeholder).
std::vector<bool> ReadableItems(const TileLibrary& library);
// The placement limits the settings ask for, over the tiles that `usable` marks.
PlacementLimits PlacementLimitsOf(const MosaicSettings& settings, std::vector<bool> usable = {});
// The signatures of the analysed library's tiles, in library order.
std::vector<TileSignature> LibrarySignatures(const TileLibrary& library);

}  // namespace tesserine
