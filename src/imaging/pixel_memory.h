#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tesserine {

// Blocks of at least this size are mapped on their own, 2 MiB-aligned (so that a system that
// backs every mapping with huge pages can do so) and kept for reuse within a run: a picture laid
// into a reused block costs no page fault at all.
inline constexpr std::size_t kLargePixelBlock = std::size_t{4} << 20;

// A fresh mapping of at least `bytes`, zeroed, starting on a 2 MiB boundary; `mapped` receives
// its size, to give back with munmap. Throws std::bad_alloc when the system has no room.
std::uint8_t* MapAlignedBlock(std::size_t bytes, std::size_t& mapped);

// Memory for pixels, owned: `capacity` bytes (at least what was asked for) whose content is
// left as it comes (a fresh block is zero, a reused one holds old pixels).
class PixelMemory {
 public:
  PixelMemory() = default;
  explicit PixelMemory(std::size_t bytes);
  ~PixelMemory() { Release(); }
  PixelMemory(PixelMemory&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
  PixelMemory& operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  std::uint8_t* get() const { return data_; }
  std::size_t Capacity() const { return capacity_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void Release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// While one of these lives (a mosaic run, say), large blocks that are freed are kept and handed
// to the next large allocation they can hold, instead of going back to the system and being
// faulted in again page by page. When the last one ends, the kept blocks are returned, so a
// program that stays open does not hold the memory of its last job. A block that no request fits
// is returned as soon as a larger one is needed, so keeping never raises the peak.
class PixelMemoryReuse {
 public:
  PixelMemoryReuse();
  ~PixelMemoryReuse();
  PixelMemoryReuse(const PixelMemoryReuse&) = delete;
  PixelMemoryReuse& operator=(const PixelMemoryReuse&) = delete;
};

// Large blocks kept for reuse at this moment, and their bytes (for tests and benchmarks).
struct KeptPixelMemory {
  int blocks = 0;
  std::size_t bytes = 0;
};
KeptPixelMemory KeptPixelMemoryNow();

}  // namespace tesserine
