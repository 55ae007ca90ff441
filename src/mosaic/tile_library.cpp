#include "mosaic/tile_library.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_header.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/error.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/resample.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/placeholder.h"
#include "mosaic/same_image_mosaic.h"
#include "mosaic/tile_store.h"

namespace tesserine {
namespace {

// Past this a file is not read as a tile: no JPEG or PNG photo comes near it.
constexpr std::uint64_t kMaxTileFileBytes = std::uint64_t{1} << 30;
// Pictures whose decoding needs memory in proportion to their full size (every format but JPEG,
// progressive JPEGs past this size, files past this size) are decoded one at a time, so that
// only one of them is in memory whatever the number of threads.
constexpr std::int64_t kLargeProgressivePixels = std::int64_t{8} << 20;
constexpr std::size_t kLargeFileBytes = std::size_t{32} << 20;
// Fresh tiles go to the analysis cache this many bytes of pixels at a time: the cache takes
// copies, and a library past the memory budget must not be copied whole.
constexpr std::size_t kCacheBatchBytes = std::size_t{16} << 20;

bool NeedsFullSizeMemory(std::span<const std::uint8_t> bytes) {
  if (!LooksLikeJpeg(bytes) || bytes.size() >= kLargeFileBytes) return true;
  const std::optional<JpegFrame> frame = ReadJpegFrame(bytes);
  return frame && frame->progressive &&
         std::int64_t{frame->width} * frame->height > kLargeProgressivePixels;
}

// `source` scaled to width x height on the calling thread (the library's workers are the
// threads; nested parallel loops would only add thread start-ups for a picture this small).
Image ResampleHere(const ImageView& source, int width, int height) {
  const Resampler resampler(source, width, height, ResampleFilter::kBicubic);
  Image out(width, height);
  resampler.RowsInto(0, height, out.Data(), out.Stride());
  return out;
}

// Area-weighted mean colour of the rectangle [x0, x1) x [y0, y1) of `image`, in pixel units with
// fractional edges.
Colour MeanOver(const ImageView& image, double x0, double x1, double y0, double y1) {
  x0 = std::max(0.0, x0), y0 = std::max(0.0, y0);
  x1 = std::min<double>(image.width, x1), y1 = std::min<double>(image.height, y1);
  const int first_x = static_cast<int>(x0), end_x = static_cast<int>(std::ceil(x1));
  const int first_y = static_cast<int>(y0), end_y = static_cast<int>(std::ceil(y1));
  auto overlap = [](int i, double a, double b) {
    return std::min(i + 1.0, b) - std::max(static_cast<double>(i), a);
  };
  std::vector<double> wx(static_cast<std::size_t>(end_x - first_x));
  for (int x = first_x; x < end_x; ++x) {
    wx[static_cast<std::size_t>(x - first_x)] = overlap(x, x0, x1);
  }
  double sum[3] = {0, 0, 0};
  for (int y = first_y; y < end_y; ++y) {
    const std::uint8_t* p = image.Row(y) + 3 * first_x;
    double row[3] = {0, 0, 0};
    for (std::size_t i = 0; i < wx.size(); ++i, p += 3) {
      for (int c = 0; c < 3; ++c) row[c] += wx[i] * p[c];
    }
    const double wy = overlap(y, y0, y1);
    for (int c = 0; c < 3; ++c) sum[c] += wy * row[c];
  }
  const double area = (x1 - x0) * (y1 - y0);
  auto level = [&](int c) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / area), 0L, 255L));
  };
  return MakeColour(level(0), level(1), level(2));
}

struct TileAndAverage {
  Image tile;
  Image average;
};

// A picture at full resolution: the tile and the mean of its centred square.
TileAndAverage FromPicture(const ImageView& picture, int tile_size) {
  const SquareCut cut = CentredSquare(picture.width, picture.height);
  const ImageView square = picture.Sub(cut.left, cut.top, cut.side, cut.side);
  return {ResampleHere(square, tile_size, tile_size), ResampleHere(square, 1, 1)};
}

// A JPEG decoded at the smallest DCT scale M/8 whose shorter side still has twice the tile size,
// which leaves little more than the entropy decoding to do. Each block of 8 x 8 pixels becomes
// M x M pixels whose sum is the block's, so the average is taken over the full-resolution square
// mapped onto the scaled picture, partial pixels at its edges weighted by their share.
TileAndAverage FromJpeg(std::span<const std::uint8_t> bytes, const std::string& what,
                        int tile_size) {
  const Image scaled = DecodeJpeg(bytes, what, 2 * tile_size, 2 * tile_size);
  const int sw = scaled.Width(), sh = scaled.Height();
  const SquareCut scaled_cut = CentredSquare(sw, sh);
  Image tile = ResampleHere(
      scaled.View().Sub(scaled_cut.left, scaled_cut.top, scaled_cut.side, scaled_cut.side),
      tile_size, tile_size);
  // The centred square turned upright; the average does not depend on the turn.
  ApplyOrientation(tile, ReadExifOrientation(bytes, what));

  std::optional<int> eighths;
  if (const std::optional<JpegFrame> full = ReadJpegFrame(bytes)) {
    for (int m = 1; m <= 8 && !eighths; ++m) {
      if ((full->width * m + 7) / 8 == sw && (full->height * m + 7) / 8 == sh) eighths = m;
    }
    if (eighths) {
      const SquareCut cut = CentredSquare(full->width, full->height);
      const double f = *eighths / 8.0;
      Image average(1, 1);
      average.WritePixel(0, 0,
                         MeanOver(scaled.View(), cut.left * f, (cut.left + cut.side) * f,
                                  cut.top * f, (cut.top + cut.side) * f));
      return {std::move(tile), std::move(average)};
    }
  }
  // A frame size that does not match the decoded one (a height given after the first scan):
  // the scaled picture's own square is the best estimate there is.
  return {std::move(tile), ResampleHere(scaled.View().Sub(scaled_cut.left, scaled_cut.top,
                                                          scaled_cut.side, scaled_cut.side),
                                        1, 1)};
}

// Each worker reads its files into the same buffer, kept for the thread's life: a library's
// files are mostly of a size, and a fresh block for each would be faulted in page by page.
std::vector<std::uint8_t>& FileBuffer() {
  thread_local std::vector<std::uint8_t> buffer;
  return buffer;
}

std::mutex& FullDecodeMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void TileLibrary::Clear() {
  items_.clear();
  stores_.clear();
}

void TileLibrary::AddFile(std::filesystem::path path, std::string name) {
  Item item;
  item.path = std::move(path);
  item.name = std::move(name);
  items_.push_back(std::move(item));
}

void TileLibrary::AddBytes(std::vector<std::uint8_t> bytes, std::string name,
                           std::string extension_hint) {
  if (extension_hint.empty()) extension_hint = LowerExtension(name);
  Item item;
  item.bytes = std::move(bytes);
  item.name = std::move(name);
  item.extension = std::move(extension_hint);
  items_.push_back(std::move(item));
}

bool TileLibrary::Analysed() const {
  return std::all_of(items_.begin(), items_.end(), HasTile);
}

Image TileLibrary::Tile(int i) const {
  const Item& item = At(i);
  return item.store ? item.store->Copy(item.slot) : item.tile;
}

ImageView TileLibrary::TileView(int i) const {
  const Item& item = At(i);
  return item.store ? item.store->View(item.slot) : item.tile.View();
}

void TileLibrary::ReleaseTilePages() const {
  for (const std::shared_ptr<TileStore>& store : stores_) store->ReleasePages();
}

void TileLibrary::DropUnusedStores() {
  std::erase_if(stores_, [&](const std::shared_ptr<TileStore>& store) {
    return std::none_of(items_.begin(), items_.end(),
                        [&](const Item& item) { return item.store == store.get(); });
  });
}

void TileLibrary::AnalyseItem(Item& item, int tile_size, bool gray_levels, TileStore* store,
                              int slot) {
  TileAndAverage result;
  if (item.store) {
    // Read from the file, not the mapping, so that scaling every tile again leaves no page of
    // the old file resident.
    result = {ResampleHere(item.store->Copy(item.slot).View(), tile_size, tile_size), item.average};
  } else if (!item.tile.Empty()) {
    result = {ResampleHere(item.tile.View(), tile_size, tile_size), item.average};
  } else {
    const std::string what = item.path.empty() ? item.name : item.path.string();
    try {
      std::span<const std::uint8_t> bytes = item.bytes;
      std::string extension = item.extension;
      if (!item.path.empty()) {
        bytes = ReadWholeFileInto(item.path, kMaxTileFileBytes, FileBuffer());
        extension = LowerExtension(item.path);
      }
      std::unique_lock<std::mutex> one_at_a_time(FullDecodeMutex(), std::defer_lock);
      if (NeedsFullSizeMemory(bytes)) one_at_a_time.lock();
      if (LooksLikeJpeg(bytes)) {
        result = FromJpeg(bytes, what, tile_size);
      } else {
        result = FromPicture(ReadImageMemory(bytes, extension, what).View(), tile_size);
      }
      // A rare large file does not keep its memory for the thread's life.
      if (FileBuffer().size() > kLargeFileBytes) std::vector<std::uint8_t>().swap(FileBuffer());
    } catch (const Error&) {
      result = FromPicture(PlaceholderPicture().View(), tile_size);
      item.placeholder = true;
    }
    std::vector<std::uint8_t>().swap(item.bytes);
  }
  if (gray_levels) {
    ConvertToGray(result.tile);
    ConvertToGray(result.average);
  }
  item.signature = SignatureOf(result.tile.View());
  item.average = std::move(result.average);
  if (store) {
    store->Write(slot, result.tile.View());
    item.tile = Image();
    item.store = store;
    item.slot = slot;
  } else {
    item.tile = std::move(result.tile);
    item.store = nullptr;
  }
}

std::vector<std::string> TileLibrary::UnreadableNames() const {
  std::vector<std::string> names;
  for (const Item& item : items_) {
    if (item.placeholder) names.push_back(item.path.empty() ? item.name : item.path.string());
  }
  return names;
}

void TileLibrary::Analyse(int tile_size, bool gray_levels,
                          const std::function<void(int position)>& step,
                          const AnalysisOptions& options) {
  const int count = Count();
  cached_ = 0;
  if (count == 0) return;
  auto check_cancel = [&] {
    if (options.cancel) options.cancel->ThrowIfCancelled();
  };
  check_cancel();

  // Past the budget every tile of this analysis goes to one new file, item i's to slot i. The
  // file of an earlier analysis is closed once no item's tile is in it, stopped or not.
  std::shared_ptr<TileStore> store;
  const std::int64_t tile_bytes = std::int64_t{3} * tile_size * tile_size;
  if (tile_bytes * count > options.tile_memory_budget) {
    try {
      store = std::make_shared<TileStore>(count, tile_size, SystemTemporaryFolder());
      stores_.push_back(store);
    } catch (const Error&) {
      // No room for the file (a full disk, no writable temporary folder): the tiles stay in
      // memory, as they always have.
    }
  }
  struct DropOnExit {
    TileLibrary& library;
    ~DropOnExit() { library.DropUnusedStores(); }
  } drop_on_exit{*this};

  // Files analysed in an earlier run are taken from the cache; only the others are decoded.
  std::vector<std::optional<AnalysisKey>> keys(static_cast<std::size_t>(count));
  std::vector<int> pending;
  pending.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (i % 256 == 0) check_cancel();
    Item& item = items_[static_cast<std::size_t>(i)];
    if (options.cache && !HasTile(item) && !item.path.empty()) {
      auto& key = keys[static_cast<std::size_t>(i)];
      key = KeyOfFile(item.path, tile_size, gray_levels);
      if (key) {
        if (std::optional<AnalysedTile> found = options.cache->Find(*key)) {
          if (store) {
            store->Write(i, found->tile.View());
            item.store = store.get();
            item.slot = i;
          } else {
            item.tile = std::move(found->tile);
          }
          item.average = Image(1, 1);
          item.average.WritePixel(0, 0, found->average);
          item.signature = found->signature;
          item.placeholder = false;
          ++cached_;
          continue;
        }
      }
    }
    pending.push_back(i);
  }

  // The pool's threads take the next item as they become free, so a large picture does not hold
  // up a fixed share of the others. Each item's result depends on that item alone. Positions go
  // to the host from this thread only, in order: position i once items 0 .. i - 1 are done (the
  // cached ones already are); a stop drops the pictures not yet started.
  const auto pending_count = static_cast<int>(pending.size());
  int reported = 0;
  auto report_up_to = [&](int finished) {
    for (; reported <= std::min(finished, count - 1); ++reported) {
      if (step) step(reported);
    }
  };
  report_up_to(pending.empty() ? count : pending.front());
  ParallelForOrdered(
      pending_count,
      [&](int p) {
        const int i = pending[static_cast<std::size_t>(p)];
        AnalyseItem(items_[static_cast<std::size_t>(i)], tile_size, gray_levels, store.get(), i);
      },
      [&](int p) {
        check_cancel();
        report_up_to(p + 1 < pending_count ? pending[static_cast<std::size_t>(p + 1)] : count);
      });
  check_cancel();

  if (options.cache) {
    std::vector<AnalysedTile> fresh;
    std::vector<std::pair<AnalysisKey, const AnalysedTile*>> entries;
    auto store_batch = [&] {
      for (std::size_t j = 0; j < fresh.size(); ++j) entries[j].second = &fresh[j];
      options.cache->Store(entries);
      fresh.clear();
      entries.clear();
    };
    for (const int i : pending) {
      const Item& item = items_[static_cast<std::size_t>(i)];
      const auto& key = keys[static_cast<std::size_t>(i)];
      if (!key || item.placeholder) continue;  // unreadable files are tried again next time
      fresh.push_back({Tile(i), item.average.ReadPixel(0, 0), item.signature});
      entries.push_back({*key, nullptr});
      if (fresh.size() * static_cast<std::size_t>(tile_bytes) >= kCacheBatchBytes) store_batch();
    }
    if (!fresh.empty()) store_batch();
  }
}

void TileLibrary::ForgetLaid() {
  for (Item& item : items_) item.laid = 0;
}

std::vector<int> TileLibrary::LaidItems() const {
  std::vector<int> laid;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].laid > 0) laid.push_back(static_cast<int>(i));
  }
  return laid;
}

int TileLibrary::MostLaid() const {
  int most = 0;
  for (const Item& item : items_) most = std::max(most, item.laid);
  return most;
}

}  // namespace tesserine
