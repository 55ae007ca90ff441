/*
 * Blends rows of RGB bytes and keeps a stack of layers that can be merged into one picture. The
 * constructor supplies the base layer, and the operations that shorten the list keep it and reset
 * current_ to 0, so the index stays valid. FlattenLayers picks a canvas, then has DrawLayer clip
 * each layer and copy or blend its rows.
 */
#include "imaging/layered_image.h"

#include <algorithm>
#include <cstring>

#include "imaging/error.h"
#include "imaging/operations.h"
#include "imaging/simd.h"

namespace tesserine {
namespace {

// Draws `layer` onto `target` (whose origin is the layered image's origin), clipped to it.
void DrawLayer(const Layer& layer, Image& target) {
  const Image& src = layer.image;
  // The overlap in target coordinates. A layer 5 wide at Left -2 on a target 4 wide gives x0 = 0
  // and x1 = 3, and reading starts at its column 2.
  const int x0 = std::max(0, layer.Left);
  const int y0 = std::max(0, layer.Top);
  const int x1 = std::min(target.Width(), layer.Left + src.Width());
  const int y1 = std::min(target.Height(), layer.Top + src.Height());
  // Must come before the cast below, since a negative width would become a huge byte count.
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* s = src.Row(y - layer.Top) + 3 * (x0 - layer.Left);
    std::uint8_t* d = target.Row(y) + 3 * x0;
    if (layer.Opacity == 255) {
      std::memcpy(d, s, bytes);
    } else if (layer.Opacity != 0) {
      BlendRow(d, s, bytes, layer.Opacity);
    }
  }
}

}  // namespace

TESSERINE_VECTOR_CLONES void BlendRow(std::uint8_t* base, const std::uint8_t* over,
                                      std::size_t count, int opacity) {
  BlendRowInline(base, over, count, opacity);
}

// The first result is rounded to 8 bits before the second blend, as two BlendRow calls would do.
// Base 0 under 255 with weights 128 and 128 gives 128, then 192. Both weights must be 0 to 255,
// which keeps each sum within 16 bits (at most 65152).
TESSERINE_VECTOR_CLONES void BlendRowTwice(std::uint8_t* base, const std::uint8_t* over,
                                           std::size_t count, int first, int second) {
  const auto a1 = static_cast<std::uint16_t>(first);
  const auto ia1 = static_cast<std::uint16_t>(255 - first);
  const auto a2 = static_cast<std::uint16_t>(second);
  const auto ia2 = static_cast<std::uint16_t>(255 - second);
  for (std::size_t k = 0; k < count; ++k) {
    auto sum = static_cast<std::uint16_t>(base[k] * ia1 + over[k] * a1 + 127);
    const auto once = static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
    sum = static_cast<std::uint16_t>(once * ia2 + over[k] * a2 + 127);
    base[k] = static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
  }
}

LayeredImage::LayeredImage() : layers_(1) {}

void LayeredImage::SetCurrentLayer(int index) {
  if (index < 0 || index >= LayerCount()) throw Error("no such layer");
  current_ = index;
}

int LayeredImage::AddLayer() {
  // This reference points into layers_ and may dangle after push_back, so the size is read before
  // that. The new layer's pixels are uninitialised and must be written by the caller.
  const Image& previous = CurrentLayer().image;
  Layer layer;
  layer.image = Image(previous.Width(), previous.Height());
  layers_.push_back(std::move(layer));
  current_ = LayerCount() - 1;
  return current_;
}

void LayeredImage::KeepBaseLayerOnly() {
  if (layers_.size() > 1) {
    layers_.resize(1);
    Layer& base = layers_.front();
    base.Left = 0;
    base.Top = 0;
    base.Opacity = 255;
  }
  current_ = 0;
}

void LayeredImage::FlattenLayers() {
  // Extents are measured from the origin: a layer 30 wide at Left 10 needs width 40, while
  // anything left of or above the origin is cut off.
  int width = 0, height = 0;
  for (const Layer& l : layers_) {
    width = std::max(width, l.Left + l.image.Width());
    height = std::max(height, l.Top + l.image.Height());
  }
  Layer& base = layers_.front();
  const bool base_in_place = base.Left == 0 && base.Top == 0 && base.Opacity == 255;
  if (base_in_place && width == base.image.Width() && height == base.image.Height()) {
    // The base already covers the whole result: draw the other layers straight onto it.
    for (std::size_t i = 1; i < layers_.size(); ++i) DrawLayer(layers_[i], base.image);
  } else if (base_in_place) {
    ImageResize(base.image, width, height, background_);
    for (std::size_t i = 1; i < layers_.size(); ++i) DrawLayer(layers_[i], base.image);
  } else {
    // A moved or translucent base must itself be blended over the background, so it is drawn like
    // any other layer.
    Image result(width, height, background_);
    for (const Layer& l : layers_) DrawLayer(l, result);
    base.image = std::move(result);
  }
  // Shrinking a vector does not reallocate, so the reference `base` stays valid below.
  layers_.resize(1);
  base.Left = 0;
  base.Top = 0;
  base.Opacity = 255;
  current_ = 0;
}

}  // namespace tesserine
