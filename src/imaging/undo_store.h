#pragma once

#include <optional>

#include "imaging/image.h"
#include "imaging/layered_image.h"

namespace tesserine {

// One level of undo: a full copy of one layer's picture and the layer it came from. Storing
// replaces any earlier snapshot; restoring keeps it.
class UndoStore {
 public:
  // Pictures under 2 pixels wide or high are never stored.
  void Store(const Image& picture, int layer_index);
  // Copies the snapshot back into its layer (the base when that layer is gone). Returns false
  // when nothing is stored.
  bool Restore(LayeredImage& target) const;
  int SnapshotCount() const { return snapshot_ ? 1 : 0; }
  void Clear() { snapshot_.reset(); }

 private:
  struct Snapshot {
    Image picture;
    int layer_index = 0;
  };
  std::optional<Snapshot> snapshot_;
};

}  // namespace tesserine
