#pragma once

#include <any>
#include <cstddef>
#include <deque>

#include "imaging/image.h"

namespace tesserine {

// Undo and redo over the pictures of the working image. Each change stores the picture from
// before it; undoing swaps the current picture with the last stored one and keeps the current
// for redo. The snapshots together stay within a memory budget: the oldest undo steps go first.
// A picture under 2 pixels wide or high is never stored. Each picture may carry what its owner
// keeps with it (the credits of its tiles, say), opaque to the history, which moves it with the
// picture.
class UndoHistory {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{1} << 30;  // 1 GiB

  explicit UndoHistory(std::size_t budget_bytes = kDefaultBudget) : budget_(budget_bytes) {}

  // A change was made: `before` is the picture it replaced, with what was kept with it. Redo
  // steps are dropped.
  void Record(Image before, std::any attached = {});
  // Puts the last stored picture into `current` (and what was kept with it into
  // `current_attached`) and keeps both for redo. False when there is nothing to undo (then
  // nothing changes).
  bool Undo(Image& current, std::any& current_attached);
  bool Undo(Image& current) {
    std::any none;
    return Undo(current, none);
  }
  // The reverse of Undo.
  bool Redo(Image& current, std::any& current_attached);
  bool Redo(Image& current) {
    std::any none;
    return Redo(current, none);
  }

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  std::size_t Bytes() const { return bytes_; }
  std::size_t Budget() const { return budget_; }
  void SetBudget(std::size_t bytes);
  void Clear();

 private:
  struct Step {
    Image picture;
    std::any attached;
  };
  static bool Storable(const Image& picture);
  void Push(std::deque<Step>& stack, Image picture, std::any attached);
  // Moves the nearest step of `from` into `current`, and `current` onto `to`.
  bool Swap(std::deque<Step>& from, std::deque<Step>& to, Image& current,
            std::any& current_attached);
  void Trim();

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::deque<Step> undo_;  // oldest first
  std::deque<Step> redo_;  // nearest last
};

}  // namespace tesserine
