/*
 * Keeps undo and redo as two stacks with the nearest step at the back, and one byte total over
 * both. Push adds a picture's size to it, and what takes a step out subtracts it. Record and Swap
 * end in Trim, which drops steps from the fronts.
 */
#include "imaging/undo_history.h"

#include <utility>

namespace tesserine {

bool UndoHistory::Storable(const Image& picture) {
  return picture.Width() >= 2 && picture.Height() >= 2;
}

void UndoHistory::Push(std::deque<Step>& stack, Image picture, std::any attached) {
  bytes_ += picture.ByteSize();
  stack.push_back({std::move(picture), std::move(attached)});
}

void UndoHistory::Trim() {
  // The oldest undo steps go first; redo steps only once no undo step is left.
  while (bytes_ > budget_ && !undo_.empty()) {
    bytes_ -= undo_.front().picture.ByteSize();
    undo_.pop_front();
  }
  while (bytes_ > budget_ && !redo_.empty()) {
    bytes_ -= redo_.front().picture.ByteSize();
    redo_.pop_front();
  }
}

void UndoHistory::Record(Image before, std::any attached) {
  for (const Step& step : redo_) bytes_ -= step.picture.ByteSize();
  redo_.clear();
  // The redo steps are gone by now even when `before` is too small to keep.
  if (!Storable(before)) return;
  Push(undo_, std::move(before), std::move(attached));
  // A picture larger than the whole budget is itself dropped here.
  Trim();
}

bool UndoHistory::Swap(std::deque<Step>& from, std::deque<Step>& to, Image& current,
                       std::any& current_attached) {
  if (from.empty()) return false;
  Step step = std::move(from.back());
  // The step leaves its stack before Trim runs, so a tight budget cannot discard the picture being
  // restored.
  bytes_ -= step.picture.ByteSize();
  from.pop_back();
  if (Storable(current)) Push(to, std::move(current), std::move(current_attached));
  current = std::move(step.picture);
  current_attached = std::move(step.attached);
  Trim();
  return true;
}

bool UndoHistory::Undo(Image& current, std::any& current_attached) {
  return Swap(undo_, redo_, current, current_attached);
}

bool UndoHistory::Redo(Image& current, std::any& current_attached) {
  return Swap(redo_, undo_, current, current_attached);
}

void UndoHistory::SetBudget(std::size_t bytes) {
  budget_ = bytes;
  Trim();
}

void UndoHistory::Clear() {
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
}

}  // namespace tesserine
