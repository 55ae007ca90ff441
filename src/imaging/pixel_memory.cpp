#include "imaging/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace tesserine {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// More kept blocks than a run's pictures at once would only hold memory for nothing.
constexpr std::size_t kMaxKeptBlocks = 4;

std::size_t RoundToHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// A fresh mapping of `bytes` (a multiple of kHugePage) starting on a huge-page boundary.
std::uint8_t* MapAligned(std::size_t bytes) {
  // Over-map by one huge page and trim both ends, so the block starts on a boundary.
  const std::size_t mapped = bytes + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + bytes;
  const std::uintptr_t end = start + mapped;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  // Huge pages are not asked for (MADV_HUGEPAGE): where the system grants them only on request,
  // it also compacts memory to find them at each fault, and a 9400 x 7000 mosaic took a third
  // longer with them than without.
  return reinterpret_cast<std::uint8_t*>(aligned);
}

struct Block {
  std::uint8_t* data;
  std::size_t bytes;
};

// The blocks kept for reuse while a PixelMemoryReuse lives.
class KeptBlocks {
 public:
  static KeptBlocks& Instance() {
    // Never destroyed: pictures held by statics may be freed after it would be.
    static KeptBlocks* kept = new KeptBlocks;
    return *kept;
  }

  void Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++scopes_;
  }

  void Leave() {
    std::vector<Block> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--scopes_ > 0) return;
      gone.swap(blocks_);
    }
    for (const Block& b : gone) munmap(b.data, b.bytes);
  }

  // A kept block of at least `bytes`, the smallest such one; else nothing, and the kept blocks
  // (all too small) are returned first so the new mapping does not add to them.
  Block Take(std::size_t bytes) {
    std::vector<Block> gone;
    Block found{nullptr, 0};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->bytes >= bytes && (best == blocks_.end() || it->bytes < best->bytes)) best = it;
      }
      if (best != blocks_.end()) {
        found = *best;
        blocks_.erase(best);
      } else {
        gone.swap(blocks_);
      }
    }
    for (const Block& b : gone) munmap(b.data, b.bytes);
    return found;
  }

  // Keeps the block when a scope is open and there is room; false otherwise.
  bool Keep(Block block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (scopes_ == 0 || blocks_.size() >= kMaxKeptBlocks) return false;
    blocks_.push_back(block);
    return true;
  }

  KeptPixelMemory Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    KeptPixelMemory now;
    for (const Block& b : blocks_) {
      ++now.blocks;
      now.bytes += b.bytes;
    }
    return now;
  }

 private:
  std::mutex mutex_;
  int scopes_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace

std::uint8_t* MapAlignedBlock(std::size_t bytes, std::size_t& mapped) {
  mapped = RoundToHugePages(bytes);
  return MapAligned(mapped);
}

PixelMemory::PixelMemory(std::size_t bytes) {
  if (bytes == 0) return;
  if (bytes < kLargePixelBlock) {
    data_ = new std::uint8_t[bytes];
    capacity_ = bytes;
    return;
  }
  const std::size_t rounded = RoundToHugePages(bytes);
  const Block kept = KeptBlocks::Instance().Take(rounded);
  if (kept.data != nullptr) {
    data_ = kept.data;
    capacity_ = kept.bytes;
    return;
  }
  data_ = MapAligned(rounded);
  capacity_ = rounded;
}

void PixelMemory::Release() noexcept {
  if (data_ == nullptr) return;
  if (capacity_ < kLargePixelBlock) {
    delete[] data_;
  } else if (!KeptBlocks::Instance().Keep({data_, capacity_})) {
    munmap(data_, capacity_);
  }
  data_ = nullptr;
  capacity_ = 0;
}

PixelMemoryReuse::PixelMemoryReuse() {
  KeptBlocks::Instance().Enter();
}

PixelMemoryReuse::~PixelMemoryReuse() {
  KeptBlocks::Instance().Leave();
}

KeptPixelMemory KeptPixelMemoryNow() {
  return KeptBlocks::Instance().Now();
}

}  // namespace tesserine
