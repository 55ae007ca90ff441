#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/colour.h"
#include "imaging/image.h"

namespace tesserine {

struct Layer {
  Image image;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::uint8_t Opacity = 255;
};

// Blends `over` onto `base` with weight opacity / 255, rounding to the nearest level. The
// division by 255 is done with shifts (exact for every sum that occurs) so loops vectorise.
inline std::uint8_t BlendChannel(std::uint8_t base, std::uint8_t over, int opacity) {
  const unsigned sum = base * (255u - opacity) + over * unsigned(opacity) + 127u;
  return static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
}

// BlendChannel over a run of bytes.
void BlendRow(std::uint8_t* base, const std::uint8_t* over, std::size_t count, int opacity);
// BlendRow with `first`, then with `second`, in one pass over the row: the same bytes.
void BlendRowTwice(std::uint8_t* base, const std::uint8_t* over, std::size_t count, int first,
                   int second);

inline void BlendRowInline(std::uint8_t* base, const std::uint8_t* over, std::size_t count,
                           int opacity) {
  const auto a = static_cast<std::uint16_t>(opacity);
  const auto ia = static_cast<std::uint16_t>(255 - opacity);
  for (std::size_t k = 0; k < count; ++k) {
    const auto sum = static_cast<std::uint16_t>(base[k] * ia + over[k] * a + 127);
    base[k] = static_cast<std::uint8_t>((sum + 1 + (sum >> 8)) >> 8);
  }
}

// An ordered list of layers, base layer first, with one current layer and a background colour
// for whatever no layer covers.
class LayeredImage {
 public:
  LayeredImage();

  int LayerCount() const { return static_cast<int>(layers_.size()); }
  int CurrentLayerIndex() const { return current_; }
  void SetCurrentLayer(int index);
  Layer& CurrentLayer() { return layers_[static_cast<std::size_t>(current_)]; }
  const Layer& CurrentLayer() const { return layers_[static_cast<std::size_t>(current_)]; }
  Layer& LayerAt(int index) { return layers_.at(static_cast<std::size_t>(index)); }
  const Layer& LayerAt(int index) const { return layers_.at(static_cast<std::size_t>(index)); }
  Image& Base() { return layers_.front().image; }
  const Image& Base() const { return layers_.front().image; }

  Colour Background() const { return background_; }
  void SetBackground(Colour c) { background_ = c; }

  // Appends a layer at (0, 0), opaque, the size of the current layer's image, and makes it
  // current. Returns its index.
  int AddLayer();

  // Removes every layer but the base, which becomes current; when any layer was removed the
  // base's position and opacity return to (0, 0) and 255.
  void KeepBaseLayerOnly();

  // Draws every layer, base first, onto a field of Background as large as the union of the
  // layers' rectangles (from the origin), each blended with weight Opacity / 255. Afterwards the
  // base alone remains, at (0, 0), opaque, holding the result.
  void FlattenLayers();

 private:
  std::vector<Layer> layers_;
  int current_ = 0;
  Colour background_ = 0;
};

}  // namespace tesserine
