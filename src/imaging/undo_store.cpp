/*
 * A picture too small to store leaves the earlier snapshot in place, so a later Restore brings
 * back that older picture.
 */
#include "imaging/undo_store.h"

namespace tesserine {

void UndoStore::Store(const Image& picture, int layer_index) {
  if (picture.Width() < 2 || picture.Height() < 2) return;
  snapshot_ = Snapshot{picture, layer_index};
}

bool UndoStore::Restore(LayeredImage& target) const {
  if (!snapshot_) return false;
  const int index = snapshot_->layer_index < target.LayerCount() ? snapshot_->layer_index : 0;
  target.LayerAt(index).image = snapshot_->picture;
  return true;
}

}  // namespace tesserine
