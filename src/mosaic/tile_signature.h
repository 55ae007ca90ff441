#pragma once

#include <array>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

// What a tile or a cell looks like from a little way off: 4 x 4 samples, each the mean of its
// sixteenth of the square taken in linear light (as the eye blends small areas), stored as CIELAB
// (D65) so that distances follow perceived differences.
inline constexpr int kSignatureSide = 4;
inline constexpr int kSignatureValues = kSignatureSide * kSignatureSide * 3;

struct TileSignature {
  std::array<float, kSignatureValues> lab{};  // L, a, b of each sample, row by row
};

// Squared CIE76 distance summed over the samples.
float SignatureDistance(const TileSignature& a, const TileSignature& b);

// The signature of a square picture (a tile).
TileSignature SignatureOf(const ImageView& square);

// The signatures of the columns x rows cells of a picture stretched over the grid, from one
// linear-light area average of the picture to 4 x columns by 4 x rows samples. Row by row.
std::vector<TileSignature> CellSignatures(const ImageView& picture, int columns, int rows);

}  // namespace tesserine
