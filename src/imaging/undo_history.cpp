#include "imaging/undo_history.h"

#include <utility>

namespace tesserine {

bool UndoHistory::Storable(const Image& picture) {
  return picture.Width() >= 2 && picture.Height() >= 2;
}

void UndoHistory::Push(std::deque<Image>& stack, Image picture) {
  bytes_ += picture.ByteSize();
  stack.push_back(std::move(picture));
}

void UndoHistory::Trim() {
  // The oldest undo steps go first; redo steps only once no undo step is left.
  while (bytes_ > budget_ && !undo_.empty()) {
    bytes_ -= undo_.front().ByteSize();
    undo_.pop_front();
  }
  while (bytes_ > budget_ && !redo_.empty()) {
    bytes_ -= redo_.front().ByteSize();
    redo_.pop_front();
  }
}

void UndoHistory::Record(Image before) {
  for (const Image& step : redo_) bytes_ -= step.ByteSize();
  redo_.clear();
  if (!Storable(before)) return;
  Push(undo_, std::move(before));
  Trim();
}

bool UndoHistory::Undo(Image& current) {
  if (undo_.empty()) return false;
  Image previous = std::move(undo_.back());
  bytes_ -= previous.ByteSize();
  undo_.pop_back();
  if (Storable(current)) Push(redo_, std::move(current));
  current = std::move(previous);
  Trim();
  return true;
}

bool UndoHistory::Redo(Image& current) {
  if (redo_.empty()) return false;
  Image next = std::move(redo_.back());
  bytes_ -= next.ByteSize();
  redo_.pop_back();
  if (Storable(current)) Push(undo_, std::move(current));
  current = std::move(next);
  Trim();
  return true;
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
