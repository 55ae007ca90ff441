#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include <sys/mman.h>

#include <jpeglib.h>

#include "imaging/codecs/jpeg_coefficients.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/error.h"
#include "imaging/parallel.h"
#include "imaging/pixel_memory.h"

namespace tesserine::jpeg_internal {

namespace {

// The start of libjpeg's entropy decoder object (struct jpeg_entropy_decoder, the same in every
// libjpeg since version 6): a strip's decompressor gets its MCUs from the shared coefficients by
// swapping in its own MCU decoder.
struct EntropyDecoderStart {
  void (*start_pass)(j_decompress_ptr cinfo);
  boolean (*decode_mcu)(j_decompress_ptr cinfo, JBLOCKROW* mcu_data);
};

struct StripFeed {
  const std::vector<std::vector<JBLOCKROW>>* rows;
  JDIMENSION first_block_row[MAX_COMPONENTS];
  JDIMENSION next_mcu;
  bool dc_only;
  // The output rows the strip starts at, and those it keeps.
  JDIMENSION top, keep_begin, keep_end;
};

void CopyBlock(const StripFeed& feed, JBLOCKROW to, const JCOEF* from) {
  if (feed.dc_only) {
    // The MCU buffer comes zeroed; only the DC coefficient is read.
    (*to)[0] = from[0];
  } else {
    std::memcpy(to, from, sizeof(JBLOCK));
  }
}

// The MCUs of a single-scan file come in raster order: for one component alone, one block each
// along its rows of blocks; interleaved, each component's MCU_width x MCU_height blocks in turn.
boolean FeedMcu(j_decompress_ptr cinfo, JBLOCKROW* mcu_data) {
  auto* feed = static_cast<StripFeed*>(cinfo->client_data);
  const JDIMENSION k = feed->next_mcu++;
  if (cinfo->comps_in_scan == 1) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[0];
    const auto& rows = (*feed->rows)[static_cast<std::size_t>(comp->component_index)];
    const JDIMENSION row = feed->first_block_row[comp->component_index] + k / comp->width_in_blocks;
    CopyBlock(*feed, mcu_data[0], rows[row][k % comp->width_in_blocks]);
    return TRUE;
  }
  const JDIMENSION mcu_row = k / cinfo->MCUs_per_row, mcu_col = k % cinfo->MCUs_per_row;
  int block = 0;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    const auto& rows = (*feed->rows)[static_cast<std::size_t>(comp->component_index)];
    const JDIMENSION first_row = feed->first_block_row[comp->component_index] +
                                 mcu_row * static_cast<JDIMENSION>(comp->MCU_height);
    const JDIMENSION first_col = mcu_col * static_cast<JDIMENSION>(comp->MCU_width);
    for (int y = 0; y < comp->MCU_height; ++y) {
      for (int x = 0; x < comp->MCU_width; ++x) {
        CopyBlock(
            *feed, mcu_data[block++],
            rows[first_row + static_cast<JDIMENSION>(y)][first_col + static_cast<JDIMENSION>(x)]);
      }
    }
  }
  return TRUE;
}

// Decodes the iMCU rows [first, end) of the source and keeps the output rows [keep_begin,
// keep_end) in `target`.
void RenderStrip(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
                 const ComponentTables& tables, bool dc_eighth, JDIMENSION first, JDIMENSION end,
                 JDIMENSION keep_begin, JDIMENSION keep_end, Image& target,
                 const std::string& what) {
  const JDIMENSION imcu_height = static_cast<JDIMENSION>(source->max_v_samp_factor * DCTSIZE);
  const JDIMENSION top = first * imcu_height;
  const JDIMENSION height = std::min(source->image_height, end * imcu_height) - top;
  const std::vector<std::uint8_t> header =
      FedDecoderHeader(source->image_width, height, source->num_components, source->comp_info);
  std::vector<std::uint8_t> spare(static_cast<std::size_t>(target.Width()) * 3);
  StripFeed feed{&rows, {}, 0, dc_eighth, dc_eighth ? top / DCTSIZE : top, keep_begin, keep_end};
  for (int c = 0; c < source->num_components; ++c) {
    feed.first_block_row[c] = first * static_cast<JDIMENSION>(source->comp_info[c].v_samp_factor);
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = Install(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile, what + ": corrupt JPEG data (" + err.message + ")",
                {what});
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, header.data(), static_cast<unsigned long>(header.size()));
  jpeg_read_header(&cinfo, TRUE);
  for (int c = 0; c < source->num_components; ++c) {
    JQUANT_TBL* table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
    // A component no scan has reached yet has no table; its coefficients are all zero.
    if (tables.set[c]) {
      std::memcpy(table->quantval, tables.values[c], sizeof(table->quantval));
    } else {
      std::fill(std::begin(table->quantval), std::end(table->quantval), UINT16{1});
    }
    cinfo.quant_tbl_ptrs[c] = table;
  }
  cinfo.jpeg_color_space = source->jpeg_color_space;
  cinfo.out_color_space = source->out_color_space;
  cinfo.dct_method = source->dct_method;
  cinfo.do_fancy_upsampling = source->do_fancy_upsampling;
  if (dc_eighth) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = DCTSIZE;
  }
  cinfo.client_data = &feed;
  jpeg_start_decompress(&cinfo);
  reinterpret_cast<EntropyDecoderStart*>(cinfo.entropy)->decode_mcu = FeedMcu;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = feed.top + cinfo.output_scanline;
    JSAMPROW row =
        y >= feed.keep_begin && y < feed.keep_end ? target.Row(static_cast<int>(y)) : spare.data();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

std::vector<std::uint8_t> FedDecoderHeader(JDIMENSION width, JDIMENSION height, int count,
                                           const jpeg_component_info* components) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  auto put_marker = [&out](std::uint8_t marker, std::size_t length) {
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
  };
  put_marker(0xC0, 8 + 3 * static_cast<std::size_t>(count));
  out.push_back(8);
  out.push_back(static_cast<std::uint8_t>(height >> 8));
  out.push_back(static_cast<std::uint8_t>(height & 0xFF));
  out.push_back(static_cast<std::uint8_t>(width >> 8));
  out.push_back(static_cast<std::uint8_t>(width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(count));
  for (int c = 0; c < count; ++c) {
    const jpeg_component_info& comp = components[c];
    out.push_back(static_cast<std::uint8_t>(comp.component_id));
    out.push_back(static_cast<std::uint8_t>(comp.h_samp_factor << 4 | comp.v_samp_factor));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  put_marker(0xDA, 6 + 2 * static_cast<std::size_t>(count));
  out.push_back(static_cast<std::uint8_t>(count));
  for (int c = 0; c < count; ++c) {
    out.push_back(static_cast<std::uint8_t>(components[c].component_id));
    out.push_back(0x00);
  }
  out.insert(out.end(), {0, 63, 0, 0xFF, 0xD9});
  return out;
}

void ComponentTables::TakeFrom(j_decompress_ptr cinfo, unsigned components) {
  for (int c = 0; c < cinfo->num_components && c < MAX_COMPONENTS; ++c) {
    if ((components >> c & 1u) == 0) continue;
    if (const JQUANT_TBL* table = cinfo->comp_info[c].quant_table) {
      std::memcpy(values[c], table->quantval, sizeof(values[c]));
      set[c] = true;
    }
  }
}

namespace {

// How a picture is cut into strips of iMCU rows for RenderStrip.
struct StripPlan {
  JDIMENSION imcu_rows = 0;   // of the source
  JDIMENSION strip_rows = 1;  // iMCU rows a strip keeps
  JDIMENSION out_imcu = 0;    // output rows an iMCU row makes
  JDIMENSION out_height = 0;
  JDIMENSION overlap = 0;  // iMCU rows decoded on either side of those kept
  int count = 0;

  StripPlan(j_decompress_ptr source, JDIMENSION output_height, bool dc_eighth, int per_worker) {
    const JDIMENSION imcu_height = static_cast<JDIMENSION>(source->max_v_samp_factor * DCTSIZE);
    imcu_rows = (source->image_height + imcu_height - 1) / imcu_height;
    out_imcu = dc_eighth ? imcu_height / DCTSIZE : imcu_height;
    out_height = output_height;
    // Upsampling between rows (a component with fewer rows than another) reads the chroma
    // rows on either side: the strip decodes one iMCU row more there, so that its edges see the
    // same neighbours as the whole picture's rows. Nothing else crosses a row of blocks.
    if (!dc_eighth && source->do_fancy_upsampling) {
      for (int c = 0; c < source->num_components; ++c) {
        if (source->comp_info[c].v_samp_factor < source->max_v_samp_factor) overlap = 1;
      }
    }
    // Several strips a worker, so that one slowed down by other work does not hold up the rest.
    const JDIMENSION wanted = static_cast<JDIMENSION>(per_worker * WorkerCount());
    strip_rows = std::max<JDIMENSION>(1, (imcu_rows + wanted - 1) / wanted);
    count = static_cast<int>((imcu_rows + strip_rows - 1) / strip_rows);
  }

  // The iMCU rows strip `strip` decodes end here (exclusive).
  JDIMENSION DecodedEnd(int strip) const {
    const JDIMENSION end = std::min(imcu_rows, static_cast<JDIMENSION>(strip + 1) * strip_rows);
    return std::min(imcu_rows, end + overlap);
  }

  void Render(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
              const ComponentTables& tables, bool dc_eighth, int strip, Image& target,
              const std::string& what) const {
    const JDIMENSION begin = static_cast<JDIMENSION>(strip) * strip_rows;
    const JDIMENSION end = std::min(imcu_rows, begin + strip_rows);
    RenderStrip(source, rows, tables, dc_eighth, begin >= overlap ? begin - overlap : 0,
                DecodedEnd(strip), begin * out_imcu, std::min(out_height, end * out_imcu), target,
                what);
  }
};

}  // namespace

void RenderCoefficients(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
                        const ComponentTables& tables, Image& target, const std::string& what,
                        bool dc_eighth) {
  const StripPlan plan(source, static_cast<JDIMENSION>(target.Height()), dc_eighth, 4);
  ParallelForDynamic(plan.count, [&](int strip) {
    plan.Render(source, rows, tables, dc_eighth, strip, target, what);
  });
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// Where a progressive file's parts are: its frame header, its table segments in order, and each
// scan's header with its entropy-coded data.
struct ScanLayout {
  struct Scan {
    Bytes header_and_data;
    std::size_t tables_before = 0;  // how many of `tables` come before it
    unsigned components = 0;        // bit c for component index c
    int spectral_start = 0, spectral_end = 0;
    int low_bit = 0;  // the successive approximation's Al
  };
  Bytes frame;
  std::vector<Bytes> tables;
  std::vector<Scan> scans;
};

unsigned Be16(Bytes bytes, std::size_t at) {
  return unsigned{bytes[at]} << 8 | bytes[at + 1];
}

// The end of the entropy-coded data starting at `at`: the first marker other than a restart.
std::size_t EndOfScanData(Bytes bytes, std::size_t at) {
  const std::uint8_t* base = bytes.data();
  while (at < bytes.size()) {
    const void* found = std::memchr(base + at, 0xFF, bytes.size() - at);
    if (found == nullptr) return bytes.size();
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - base);
    if (at + 1 >= bytes.size()) return bytes.size();
    const std::uint8_t next = bytes[at + 1];
    if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return at;
    at += 2;
  }
  return bytes.size();
}

// True when the scans leave the first coefficients of every block exact. Otherwise libjpeg
// smooths the blocks while making the pixels (a file whose refinement scans are missing), which
// the strips do not: such files are left to the one-piece read.
bool FullyRefined(const ScanLayout& layout, int component_count) {
  constexpr int kSmoothed = 10;  // the coefficients libjpeg's block smoothing looks at
  int bits[MAX_COMPONENTS][kSmoothed];
  for (auto& component : bits) std::fill(std::begin(component), std::end(component), -1);
  for (const ScanLayout::Scan& scan : layout.scans) {
    for (int c = 0; c < component_count; ++c) {
      if ((scan.components >> c & 1u) == 0) continue;
      for (int k = scan.spectral_start; k <= scan.spectral_end && k < kSmoothed; ++k) {
        bits[c][k] = scan.low_bit;
      }
    }
  }
  for (int c = 0; c < component_count; ++c) {
    for (int k = 1; k < kSmoothed; ++k) {
      if (bits[c][k] != 0) return false;
    }
  }
  return true;
}

// False when the file holds anything but one progressive Huffman frame, its tables, its scans
// and its end marker.
bool FindScans(Bytes bytes, ScanLayout& layout) {
  int ids[MAX_COMPONENTS] = {};
  int component_count = 0;
  std::size_t at = 2;
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) {
      return !layout.scans.empty() && !layout.frame.empty() &&
             FullyRefined(layout, component_count);
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return false;
    if (at + 4 > bytes.size()) return false;
    const std::size_t length = Be16(bytes, at + 2);
    if (length < 2 || at + 2 + length > bytes.size()) return false;
    const Bytes segment = bytes.subspan(at, 2 + length);
    if (marker == 0xC2) {
      if (!layout.frame.empty() || length < 8) return false;
      component_count = bytes[at + 9];
      if (component_count < 1 || component_count > MAX_COMPONENTS ||
          length != 8 + 3 * static_cast<std::size_t>(component_count)) {
        return false;
      }
      for (int c = 0; c < component_count; ++c) ids[c] = bytes[at + 10 + 3 * c];
      layout.frame = segment;
    } else if (marker == 0xC4 || marker == 0xDB || marker == 0xDD) {
      layout.tables.push_back(segment);
    } else if (marker == 0xDA) {
      if (layout.frame.empty() || length < 6) return false;
      const int count = bytes[at + 4];
      if (count < 1 || length != 6 + 2 * static_cast<std::size_t>(count)) return false;
      ScanLayout::Scan scan;
      for (int i = 0; i < count; ++i) {
        const int id = bytes[at + 5 + 2 * i];
        int c = 0;
        while (c < component_count && ids[c] != id) ++c;
        if (c == component_count) return false;
        scan.components |= 1u << c;
      }
      scan.spectral_start = bytes[at + 5 + 2 * count];
      scan.spectral_end = bytes[at + 6 + 2 * count];
      scan.low_bit = bytes[at + 7 + 2 * count] & 0x0F;
      scan.tables_before = layout.tables.size();
      const std::size_t end = EndOfScanData(bytes, at + 2 + length);
      if (end >= bytes.size()) return false;  // cut short: read in one piece, which reports it
      scan.header_and_data = bytes.subspan(at, end - at);
      layout.scans.push_back(scan);
      at = end;
      continue;
    } else if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE) {
      // Other kinds of frame, arithmetic coding, line counts, markers libjpeg refuses: all
      // left to the one-piece read. Application segments and comments are passed over.
      return false;
    }
    at += 2 + length;
  }
  return false;
}

// A decompressor's source reading a list of byte ranges one after the other.
struct PartsSource {
  jpeg_source_mgr pub;
  const std::vector<Bytes>* parts;
  std::size_t next;
};

void InitParts(j_decompress_ptr) {}

boolean FillParts(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<PartsSource*>(cinfo->src);
  if (source->next < source->parts->size()) {
    const Bytes part = (*source->parts)[source->next++];
    source->pub.next_input_byte = part.data();
    source->pub.bytes_in_buffer = part.size();
    return TRUE;
  }
  // As jpeg_mem_src does: the data ended early; an end marker lets the decoder finish.
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  WARNMS(cinfo, JWRN_JPEG_EOF);
  source->pub.next_input_byte = kEnd;
  source->pub.bytes_in_buffer = 2;
  return TRUE;
}

void SkipParts(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<PartsSource*>(cinfo->src);
  while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    FillParts(cinfo);
  }
  if (count > 0) {
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void TermParts(j_decompress_ptr) {}

// Points a scan decompressor's coefficient arrays at the shared rows: libjpeg's own arrays are
// made one block wide and never filled, and its row pointers are swapped for the shared ones
// once they exist.
struct SharedArrays {
  const std::vector<std::vector<JBLOCKROW>>* rows;
  const std::vector<JDIMENSION>* widths;  // blocks a row of each component
  decltype(jpeg_memory_mgr::request_virt_barray) request;
  decltype(jpeg_memory_mgr::realize_virt_arrays) realize;
  jvirt_barray_ptr arrays[MAX_COMPONENTS];
  JDIMENSION max_access[MAX_COMPONENTS];
  int count;
};

jvirt_barray_ptr RequestShared(j_common_ptr cinfo, int pool_id, boolean, JDIMENSION blocks_per_row,
                               JDIMENSION rows, JDIMENSION max_access) {
  auto* shared = static_cast<SharedArrays*>(cinfo->client_data);
  const auto c = static_cast<std::size_t>(shared->count);
  if (c >= shared->rows->size() || (*shared->widths)[c] != blocks_per_row ||
      (*shared->rows)[c].size() != rows) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  // Not zeroed: the shared rows hold what the earlier scans wrote.
  jvirt_barray_ptr array = shared->request(cinfo, pool_id, FALSE, 1, rows, max_access);
  if (shared->count < MAX_COMPONENTS) {
    shared->arrays[shared->count] = array;
    shared->max_access[shared->count] = max_access;
    ++shared->count;
  }
  return array;
}

void RealizeShared(j_common_ptr cinfo) {
  auto* shared = static_cast<SharedArrays*>(cinfo->client_data);
  shared->realize(cinfo);
  if (shared->count != static_cast<int>(shared->rows->size())) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  for (int c = 0; c < shared->count; ++c) {
    const std::vector<JBLOCKROW>& rows = (*shared->rows)[static_cast<std::size_t>(c)];
    const JDIMENSION count = static_cast<JDIMENSION>(rows.size());
    for (JDIMENSION r = 0; r < count; r += shared->max_access[c]) {
      const JDIMENSION n = std::min(shared->max_access[c], count - r);
      // Writable, so that the manager counts the rows as defined and never zeroes them.
      JBLOCKARRAY own = (*cinfo->mem->access_virt_barray)(cinfo, shared->arrays[c], r, n, TRUE);
      for (JDIMENSION i = 0; i < n; ++i) own[i] = rows[r + i];
    }
  }
}

struct ScanWork;

// Called by libjpeg before each row of iMCUs a scan decompressor reads: tells the other scans how
// far this one is and waits until the scans it follows are past the row.
struct ScanMonitor {
  jpeg_progress_mgr pub;
  ScanWork* work;
  std::size_t scan;
};

void OnScanRow(j_common_ptr cinfo);

// Zeroed memory from the system, in huge pages where it grants them on request: the first scan
// touches every block, and faulting in 4 KiB pages one at a time cost it more than decoding.
class ZeroedMemory {
 public:
  explicit ZeroedMemory(std::size_t bytes) : data_(MapAlignedBlock(bytes, mapped_)) {
#ifdef MADV_HUGEPAGE
    madvise(data_, mapped_, MADV_HUGEPAGE);
#endif
  }
  ~ZeroedMemory() {
    munmap(data_, mapped_);
  }
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  void* get() const {
    return data_;
  }

 private:
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
};

// Every component's coefficients, zero to begin with, laid out as libjpeg's coefficient
// controller lays out its own (rows and columns of blocks rounded up to the sampling factors).
struct CoefficientStore {
  std::vector<std::vector<JBLOCKROW>> rows;
  std::vector<JDIMENSION> widths;
  std::unique_ptr<ZeroedMemory> memory;

  explicit CoefficientStore(j_decompress_ptr cinfo) {
    std::vector<JDIMENSION> heights;
    std::size_t total = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      const auto round_up = [](JDIMENSION n, int to) {
        return (n + static_cast<JDIMENSION>(to) - 1) / static_cast<JDIMENSION>(to) *
               static_cast<JDIMENSION>(to);
      };
      widths.push_back(round_up(comp.width_in_blocks, comp.h_samp_factor));
      heights.push_back(round_up(comp.height_in_blocks, comp.v_samp_factor));
      total += std::size_t{widths.back()} * heights.back();
    }
    // One mapping for every component, touched first by the threads that decode into it.
    memory = std::make_unique<ZeroedMemory>(total * sizeof(JBLOCK));
    auto* next = static_cast<JBLOCK*>(memory->get());
    for (std::size_t c = 0; c < widths.size(); ++c) {
      std::vector<JBLOCKROW>& component_rows = rows.emplace_back(heights[c]);
      for (JDIMENSION r = 0; r < heights[c]; ++r) {
        component_rows[r] = next + std::size_t{r} * widths[c];
      }
      next += std::size_t{widths[c]} * heights[c];
    }
  }
};

// Decodes one scan into the shared rows; sets `tables` for the scan's components.
void DecodeScan(const ScanLayout& layout, std::size_t index, const CoefficientStore& store,
                ComponentTables& tables, ScanWork* work, const std::string& what) {
  static const std::uint8_t kStart[2] = {0xFF, 0xD8};
  static const std::uint8_t kEnd[2] = {0xFF, 0xD9};
  const ScanLayout::Scan& scan = layout.scans[index];
  std::vector<Bytes> parts = {Bytes(kStart), layout.frame};
  parts.insert(parts.end(), layout.tables.begin(),
               layout.tables.begin() + static_cast<std::ptrdiff_t>(scan.tables_before));
  parts.push_back(scan.header_and_data);
  parts.push_back(Bytes(kEnd));
  PartsSource source{{}, &parts, 0};
  source.pub.init_source = InitParts;
  source.pub.fill_input_buffer = FillParts;
  source.pub.skip_input_data = SkipParts;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermParts;
  SharedArrays shared{&store.rows, &store.widths, nullptr, nullptr, {}, {}, 0};
  ScanMonitor monitor{{}, work, index};
  monitor.pub.progress_monitor = OnScanRow;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = Install(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated JPEG data (" + err.message + ")", {what});
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &source.pub;
  cinfo.client_data = &shared;
  cinfo.progress = &monitor.pub;
  shared.request = cinfo.mem->request_virt_barray;
  shared.realize = cinfo.mem->realize_virt_arrays;
  cinfo.mem->request_virt_barray = RequestShared;
  cinfo.mem->realize_virt_arrays = RealizeShared;
  jpeg_read_header(&cinfo, TRUE);
  jpeg_read_coefficients(&cinfo);
  if (err.premature_end) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kTruncatedFile, what + ": the JPEG data is truncated", {what});
  }
  tables.TakeFrom(&cinfo, scan.components);
  jpeg_destroy_decompress(&cinfo);
}

// The scans' order of work: a scan waits for the earlier ones that touch the same coefficients
// of the same component; among those free to start, the one heading the longest chain of work
// goes first.
struct ScanWork {
  const ScanLayout* layout = nullptr;
  const CoefficientStore* store = nullptr;
  ComponentTables* tables = nullptr;
  const std::string* what = nullptr;
  std::vector<std::vector<std::size_t>> waits_for;
  std::vector<std::size_t> chain;             // bytes of the scan and of the longest chain after it
  std::vector<unsigned> first_of_components;  // the components each scan is the first of

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> state;            // 0 waiting, 1 running, 2 done
  std::vector<JDIMENSION> rows_done;  // rows of iMCUs each scan has read
  std::size_t finished = 0;
  std::size_t bytes_done = 0;
  int running = 0;
  bool hold_dc = false;
  bool closed = false;  // the caller has gone: helpers that start late leave at once
  std::exception_ptr failure;

  // The picture's strips, made as soon as every scan is past their rows (none when `picture` is
  // null).
  j_decompress_ptr source = nullptr;
  Image* picture = nullptr;
  const StripPlan* strips = nullptr;
  std::vector<char> strip_state;  // as `state`
  int strips_finished = 0;

  bool AllDone() const {
    return finished == state.size() && strips_finished == static_cast<int>(strip_state.size());
  }

  // With the mutex held: a strip whose rows every scan has read, or -1.
  int ReadyStrip() const {
    for (std::size_t s = 0; s < state.size(); ++s) {
      // The tables come with the first scan of each component.
      if (first_of_components[s] != 0 && state[s] != 2) return -1;
    }
    for (std::size_t k = 0; k < strip_state.size(); ++k) {
      if (strip_state[k] != 0) continue;
      const JDIMENSION need = strips->DecodedEnd(static_cast<int>(k));
      bool ready = true;
      for (std::size_t s = 0; s < state.size() && ready; ++s) {
        ready = state[s] == 2 || (state[s] == 1 && rows_done[s] >= need);
      }
      // Strips are taken top to bottom, as the scans read the rows.
      return ready ? static_cast<int>(k) : -1;
    }
    return -1;
  }

  void RunStrip(int k) {
    std::exception_ptr error;
    try {
      strips->Render(source, store->rows, *tables, false, k, *picture, *what);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    strip_state[static_cast<std::size_t>(k)] = 2;
    ++strips_finished;
    --running;
    if (error && !failure) failure = error;
    changed.notify_all();
  }

  bool Touches(std::size_t s, std::size_t t) const {
    const auto& a = layout->scans[s];
    const auto& b = layout->scans[t];
    // Damaged data can make an AC scan's run lengths go past its band: libjpeg then writes the
    // last coefficient, whatever the band. Every AC scan counts as touching it, so such writes
    // still come in the file's order.
    const auto band_end = [](const ScanLayout::Scan& scan) {
      return scan.spectral_start > 0 ? DCTSIZE2 - 1 : scan.spectral_end;
    };
    return (a.components & b.components) != 0 && a.spectral_start <= band_end(b) &&
           b.spectral_start <= band_end(a);
  }

  void Plan() {
    const std::size_t n = layout->scans.size();
    waits_for.assign(n, {});
    chain.assign(n, 0);
    first_of_components.assign(n, 0);
    state.assign(n, 0);
    rows_done.assign(n, 0);
    unsigned seen = 0;
    for (std::size_t t = 0; t < n; ++t) {
      for (std::size_t s = 0; s < t; ++s) {
        if (Touches(s, t)) waits_for[t].push_back(s);
      }
      first_of_components[t] = layout->scans[t].components & ~seen;
      seen |= layout->scans[t].components;
    }
    for (std::size_t t = n; t-- > 0;) {
      std::size_t longest = 0;
      for (std::size_t u = t + 1; u < n; ++u) {
        if (Touches(t, u)) longest = std::max(longest, chain[u]);
      }
      chain[t] = layout->scans[t].header_and_data.size() + longest;
    }
  }

  // With the mutex held: the scan to start, or n when none can start now.
  std::size_t Ready() const {
    std::size_t best = state.size();
    for (std::size_t t = 0; t < state.size(); ++t) {
      if (state[t] != 0) continue;
      if (hold_dc && layout->scans[t].spectral_start == 0) continue;
      bool free = true;
      // Rows are waited for as they are read, so a scan may start as soon as those it follows
      // have started: they never wait for it.
      for (std::size_t s : waits_for[t]) free = free && state[s] != 0;
      if (free && (best == state.size() || chain[t] > chain[best])) best = t;
    }
    return best;
  }

  void Run(std::size_t t) {
    std::exception_ptr error;
    ComponentTables own;
    try {
      DecodeScan(*layout, t, *store, own, this, *what);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
      if ((first_of_components[t] >> c & 1u) != 0 && own.set[c]) {
        std::copy(std::begin(own.values[c]), std::end(own.values[c]), tables->values[c]);
        tables->set[c] = true;
      }
    }
    state[t] = 2;
    ++finished;
    --running;
    bytes_done += layout->scans[t].header_and_data.size();
    if (error && !failure) failure = error;
    changed.notify_all();
  }

  // Scan t is about to read its row `row`: returns once every scan it follows is past that row,
  // or false when the work has stopped.
  bool Reached(std::size_t t, JDIMENSION row, JDIMENSION total) {
    std::unique_lock<std::mutex> lock(mutex);
    if (row > rows_done[t]) {
      rows_done[t] = row;
      changed.notify_all();
    }
    if (row >= total) return true;
    changed.wait(lock, [&] {
      if (failure || closed) return true;
      for (std::size_t s : waits_for[t]) {
        if (state[s] != 2 && rows_done[s] <= row) return false;
      }
      return true;
    });
    return !(failure || closed);
  }

  // Runs scans until none is left to start (or one failed). With `wait`, also waits for the
  // ones other threads run; progress is reported while waiting.
  void Work(bool wait, ProgressReporter* progress, std::size_t total) {
    std::unique_lock<std::mutex> lock(mutex);
    auto report = [&] {
      if (progress == nullptr) return;
      const std::size_t done = bytes_done;
      lock.unlock();
      progress->Report(static_cast<long long>(done), static_cast<long long>(total));
      lock.lock();
    };
    for (;;) {
      if (closed || failure || AllDone()) break;
      const std::size_t t = Ready();
      if (t < state.size()) {
        state[t] = 1;
        ++running;
        lock.unlock();
        Run(t);
        lock.lock();
        report();
        continue;
      }
      const int k = ReadyStrip();
      if (k >= 0) {
        strip_state[static_cast<std::size_t>(k)] = 1;
        ++running;
        lock.unlock();
        RunStrip(k);
        lock.lock();
        continue;
      }
      bool left = false;
      for (char st : state) left = left || st == 0;
      for (char st : strip_state) left = left || st == 0;
      if (!left && !wait) break;
      changed.wait_for(lock, std::chrono::milliseconds(20));
      report();
    }
    if (wait) changed.wait(lock, [&] { return running == 0; });
  }
};

void OnScanRow(j_common_ptr cinfo) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  if (monitor->work == nullptr) return;
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (!monitor->work->Reached(monitor->scan, dinfo->input_iMCU_row, dinfo->total_iMCU_rows)) {
    // Another scan failed: this one stops, its error dropped for the first one.
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

}  // namespace

namespace {

// True when a processor is idle now: the threads the system has ready to run, the calling one
// among them, are fewer than its processors. (The load average would count this program's own
// work of the last minute, so that a picture opened soon after another would wait.)
bool CoreToSpare() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    double averages[3] = {};
    unsigned running = 0, threads = 0;
    const int read = std::fscanf(file, "%lf %lf %lf %u/%u", &averages[0], &averages[1],
                                 &averages[2], &running, &threads);
    std::fclose(file);
    if (read == 5) return running < cores;
  }
  double load = 0;
  if (getloadavg(&load, 1) != 1) return true;
  return load + 1 <= static_cast<double>(cores);
}

// Decodes the scans into `store`, as DecodeProgressiveInParallel says.
void RunScans(const ScanLayout& layout, const CoefficientStore& store, ComponentTables& tables,
              const std::function<void(const ComponentTables&)>& after_first,
              ProgressReporter& progress, std::size_t total, j_decompress_ptr source,
              Image& picture, const StripPlan& strips, const std::string& what) {
  const auto work = std::make_shared<ScanWork>();
  work->layout = &layout;
  work->store = &store;
  work->tables = &tables;
  work->what = &what;
  work->source = source;
  work->picture = &picture;
  work->strips = &strips;
  work->strip_state.assign(static_cast<std::size_t>(strips.count), 0);
  work->Plan();
  auto stop_helpers = [&] {
    std::unique_lock<std::mutex> lock(work->mutex);
    work->closed = true;
    work->changed.notify_all();
    work->changed.wait(lock, [&] { return work->running == 0; });
  };
  try {
    // The first scan is read here, for the rough picture.
    if (after_first) {
      work->state[0] = 1;
      work->running = 1;
      work->hold_dc = true;
    }
    // The rough picture is shown first: the helpers start with it only when a core is free for
    // them, otherwise they would slow it down as much as they speed up the rest.
    const bool late = after_first && !CoreToSpare();
    for (int i = 1; i < WorkerCount() && !late; ++i) {
      RunInBackground([work] { work->Work(false, nullptr, 0); });
    }
    if (after_first) {
      work->Run(0);
      {
        std::lock_guard<std::mutex> lock(work->mutex);
        if (work->failure) std::rethrow_exception(work->failure);
      }
      ComponentTables first_tables;
      {
        std::lock_guard<std::mutex> lock(work->mutex);
        first_tables = tables;
      }
      after_first(first_tables);
      std::lock_guard<std::mutex> lock(work->mutex);
      work->hold_dc = false;
      work->changed.notify_all();
    }
    for (int i = 1; i < WorkerCount() && late; ++i) {
      RunInBackground([work] { work->Work(false, nullptr, 0); });
    }
    work->Work(true, &progress, total);
  } catch (...) {
    stop_helpers();
    throw;
  }
  stop_helpers();
  if (work->failure) std::rethrow_exception(work->failure);
}

}  // namespace

std::optional<Image> DecodeProgressiveInParallel(std::span<const std::uint8_t> bytes,
                                                 j_decompress_ptr source, const PreviewFn& preview,
                                                 ProgressReporter& progress,
                                                 const std::string& what) {
  ScanLayout layout;
  if (!FindScans(bytes, layout)) return std::nullopt;
  const CoefficientStore store(source);
  Image picture(static_cast<int>(source->image_width), static_cast<int>(source->image_height));
  ComponentTables tables;
  // The rough picture: the DC coefficients of the first scan at an eighth of the size, and each
  // of their pixels spread over its block at full size, in pictures of their own that the host
  // may keep.
  auto show_first_scan = [&](const ComponentTables& first_tables) {
    Image reduced((picture.Width() + 7) / 8, (picture.Height() + 7) / 8);
    RenderCoefficients(source, store.rows, first_tables, reduced, what, true);
    const int width = picture.Width();
    const auto row_bytes = static_cast<std::size_t>(width) * 3;
    Image whole(width, picture.Height());
    ParallelFor(reduced.Height(), [&](int begin, int end) {
      for (int by = begin; by < end; ++by) {
        const std::uint8_t* from = reduced.Row(by);
        std::uint8_t* first = whole.Row(8 * by);
        for (int x = 0; x < width; ++x) std::memcpy(first + 3 * x, from + 3 * (x / 8), 3);
        for (int y = 8 * by + 1; y < std::min(8 * by + 8, whole.Height()); ++y) {
          std::memcpy(whole.Row(y), first, row_bytes);
        }
      }
    });
    RoughPicture rough{whole, reduced};
    preview(rough);
  };
  // Finer strips than for a picture made at once: those at the top are made while the last
  // scans read the rows below.
  const StripPlan strips(source, source->image_height, false, 8);
  RunScans(layout, store, tables,
           preview ? std::function<void(const ComponentTables&)>(show_first_scan) : nullptr,
           progress, bytes.size(), source, picture, strips, what);
  return picture;
}

namespace {

// True when the scan `source` has reached holds every component and nothing but restart markers
// follows in its data up to the end-of-image marker.
bool OneScanToTheEnd(Bytes bytes, j_decompress_ptr source) {
  if (source->comps_in_scan != source->num_components || source->src->bytes_in_buffer == 0 ||
      source->src->bytes_in_buffer > bytes.size()) {
    return false;
  }
  const std::size_t end = EndOfScanData(bytes, bytes.size() - source->src->bytes_in_buffer);
  return end + 1 < bytes.size() && bytes[end + 1] == 0xD9;
}

// The file handed to libjpeg a part at a time: when the part is used up, libjpeg suspends and
// jpeg_read_coefficients returns, so that progress can be reported between parts.
struct PartSource {
  jpeg_source_mgr pub;
  const JOCTET* end;         // of the file
  const JOCTET* window_end;  // of what libjpeg may read now
  std::size_t part;

  void Widen() {
    window_end += std::min(part, static_cast<std::size_t>(end - window_end));
    pub.bytes_in_buffer = static_cast<std::size_t>(window_end - pub.next_input_byte);
  }
};

void InitPart(j_decompress_ptr) {}

boolean FillPart(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<PartSource*>(cinfo->src);
  if (source->window_end < source->end) return FALSE;  // suspends until the next part
  // Past the end of the file: as libjpeg's memory source, an end-of-image marker after a warning.
  static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
  WARNMS(cinfo, JWRN_JPEG_EOF);
  source->pub.next_input_byte = kEnd;
  source->pub.bytes_in_buffer = 2;
  source->end = source->window_end = kEnd + 2;
  return TRUE;
}

void SkipPart(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<PartSource*>(cinfo->src);
  if (count <= 0) return;
  const auto skip = std::min(static_cast<std::size_t>(count),
                             static_cast<std::size_t>(source->end - source->pub.next_input_byte));
  source->pub.next_input_byte += skip;
  source->window_end = std::max(source->window_end, source->pub.next_input_byte);
  source->pub.bytes_in_buffer =
      static_cast<std::size_t>(source->window_end - source->pub.next_input_byte);
}

void TermPart(j_decompress_ptr) {}

// The coefficients of a single-scan file as libjpeg reads them, held in a ring of rows of iMCUs
// instead of libjpeg's whole-picture arrays: row r of the picture lies in slot r % slots, and the
// reader waits before a row until the strips that need the slot's earlier row are made. The
// strips are made by the helpers, and by the reader itself while it waits.
struct SequentialWork {
  j_decompress_ptr source = nullptr;
  const StripPlan* strips = nullptr;
  const std::string* what = nullptr;
  Image* picture = nullptr;
  ComponentTables tables;
  bool tables_taken = false;
  std::vector<std::vector<JBLOCKROW>> rows;  // of every block row of the picture, into the ring
  std::vector<std::unique_ptr<JBLOCK[]>> ring;
  std::vector<JDIMENSION> widths;  // blocks a row of each component
  JDIMENSION slots = 0;            // rows of iMCUs the ring holds

  // libjpeg's memory manager, its coefficient arrays made one block wide and pointed at the ring.
  decltype(jpeg_memory_mgr::request_virt_barray) request = nullptr;
  decltype(jpeg_memory_mgr::realize_virt_arrays) realize = nullptr;
  std::vector<jvirt_barray_ptr> arrays;
  std::vector<JDIMENSION> max_access;
  JDIMENSION zeroed = 0;  // rows of iMCUs whose slots are ready for the reader

  std::mutex mutex;
  std::condition_variable changed;
  JDIMENSION rows_read = 0;  // rows of iMCUs whose coefficients are final
  int next_strip = 0;
  std::vector<char> strip_done;
  int running = 0;
  bool closed = false;  // the caller has gone: helpers that start late leave at once
  std::exception_ptr failure;

  SequentialWork(j_decompress_ptr from, const StripPlan& plan) : source(from), strips(&plan) {
    // More rows than a strip decodes, so that the reader, waiting for the slot of the first
    // strip not made, can always make that strip itself; twice as many, so that it seldom waits.
    const JDIMENSION span = plan.strip_rows + 2 * plan.overlap;
    slots = std::min(plan.imcu_rows, 2 * span + 1);
    for (int c = 0; c < from->num_components; ++c) {
      const jpeg_component_info& comp = from->comp_info[c];
      const auto h = static_cast<JDIMENSION>(comp.h_samp_factor);
      const auto v = static_cast<JDIMENSION>(comp.v_samp_factor);
      const JDIMENSION width = (comp.width_in_blocks + h - 1) / h * h;
      const JDIMENSION height = (comp.height_in_blocks + v - 1) / v * v;
      auto& memory = ring.emplace_back(new JBLOCK[std::size_t{slots} * v * width]);
      widths.push_back(width);
      std::vector<JBLOCKROW>& component = rows.emplace_back(height);
      for (JDIMENSION r = 0; r < height; ++r) {
        component[r] = memory.get() + (std::size_t{r / v % slots} * v + r % v) * width;
      }
    }
    strip_done.assign(static_cast<std::size_t>(plan.count), 0);
  }

  // With the mutex held: the first row of iMCUs a strip not yet made still needs.
  JDIMENSION LowestNeeded() const {
    for (int k = 0; k < strips->count; ++k) {
      if (strip_done[static_cast<std::size_t>(k)] == 0) {
        const JDIMENSION begin = static_cast<JDIMENSION>(k) * strips->strip_rows;
        return begin >= strips->overlap ? begin - strips->overlap : 0;
      }
    }
    return strips->imcu_rows;
  }

  // With the mutex held, `lock` on it: makes the next strip if its rows are read. False when
  // there is none to make now.
  bool MakeOne(std::unique_lock<std::mutex>& lock) {
    if (closed || failure || next_strip >= strips->count ||
        rows_read < strips->DecodedEnd(next_strip)) {
      return false;
    }
    const int k = next_strip++;
    lock.unlock();
    std::exception_ptr error;
    try {
      strips->Render(source, rows, tables, false, k, *picture, *what);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    strip_done[static_cast<std::size_t>(k)] = 1;
    if (error && !failure) failure = error;
    changed.notify_all();
    return true;
  }

  // Makes strips as their rows are read until none is left. With `wait`, then waits for those
  // the helpers make.
  void Work(bool wait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed) return;
    ++running;
    while (!closed && !failure && next_strip < strips->count) {
      if (!MakeOne(lock)) changed.wait(lock);
    }
    --running;
    changed.notify_all();
    if (wait) changed.wait(lock, [&] { return running == 0; });
  }

  // On the reader's thread, before libjpeg reads row `row` of iMCUs: passes on the rows before
  // it, then readies its slot once no strip needs the slot's earlier row. False when the work
  // has stopped.
  bool BeforeRow(JDIMENSION row) {
    if (row < zeroed || row >= strips->imcu_rows) return true;  // resumed within the row
    {
      std::unique_lock<std::mutex> lock(mutex);
      rows_read = row;
      changed.notify_all();
      while (!closed && !failure && row >= LowestNeeded() + slots) {
        if (!MakeOne(lock)) changed.wait(lock);
      }
      if (closed || failure) return false;
    }
    // libjpeg writes only the coefficients that are not zero.
    for (int c = 0; c < source->num_components; ++c) {
      const auto v = static_cast<std::size_t>(source->comp_info[c].v_samp_factor);
      const std::size_t blocks = v * widths[static_cast<std::size_t>(c)];
      std::memset(ring[static_cast<std::size_t>(c)].get() + row % slots * blocks, 0,
                  blocks * sizeof(JBLOCK));
    }
    zeroed = row + 1;
    return true;
  }
};

// Called by libjpeg before each row of iMCUs it reads (and again when it resumes one).
struct RowMonitor {
  jpeg_progress_mgr pub;
  SequentialWork* work;
};

void OnSequentialRow(j_common_ptr cinfo) {
  auto* monitor = reinterpret_cast<RowMonitor*>(cinfo->progress);
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (!monitor->work->tables_taken) {
    // The scan has started: its quantisation tables are set.
    monitor->work->tables.TakeFrom(dinfo);
    monitor->work->tables_taken = true;
  }
  if (!monitor->work->BeforeRow(dinfo->input_iMCU_row)) {
    // A strip failed or the caller stopped: the reading stops, its error dropped for that one.
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

jvirt_barray_ptr RequestRing(j_common_ptr cinfo, int pool_id, boolean pre_zero,
                             JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION max_access) {
  auto* work = static_cast<SequentialWork*>(cinfo->client_data);
  const std::size_t c = work->arrays.size();
  if (c >= work->rows.size() || work->widths[c] != blocks_per_row || work->rows[c].size() != rows) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  jvirt_barray_ptr array = work->request(cinfo, pool_id, pre_zero, 1, rows, max_access);
  work->arrays.push_back(array);
  work->max_access.push_back(max_access);
  return array;
}

void RealizeRing(j_common_ptr cinfo) {
  auto* work = static_cast<SequentialWork*>(cinfo->client_data);
  work->realize(cinfo);
  if (work->arrays.size() != work->rows.size()) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  for (std::size_t c = 0; c < work->arrays.size(); ++c) {
    const std::vector<JBLOCKROW>& rows = work->rows[c];
    const auto count = static_cast<JDIMENSION>(rows.size());
    for (JDIMENSION r = 0; r < count; r += work->max_access[c]) {
      const JDIMENSION n = std::min(work->max_access[c], count - r);
      // Writable, so that the manager counts the rows as defined and never zeroes them: each
      // slot is zeroed before its row is read.
      JBLOCKARRAY own = (*cinfo->mem->access_virt_barray)(cinfo, work->arrays[c], r, n, TRUE);
      for (JDIMENSION i = 0; i < n; ++i) own[i] = rows[r + i];
    }
  }
}

// Reads what jpeg_read_coefficients can of the part at hand, with libjpeg's errors caught here
// (the caller's frame holds the helpers' work). Returns 1 once the file is read, 0 when the part
// is used up, -1 on an error, its message in `err`.
int ReadPart(j_decompress_ptr source, ErrorManager& err) {
  if (setjmp(err.jump)) return -1;
  return jpeg_read_coefficients(source) != nullptr ? 1 : 0;
}

}  // namespace

std::optional<Image> DecodeSequentialInParallel(std::span<const std::uint8_t> bytes,
                                                j_decompress_ptr source, ProgressReporter& progress,
                                                const std::string& what) {
  if (WorkerCount() < 2 || !OneScanToTheEnd(bytes, source)) return std::nullopt;
  Image picture(static_cast<int>(source->image_width), static_cast<int>(source->image_height));
  const StripPlan strips(source, source->image_height, false, 8);
  const auto work = std::make_shared<SequentialWork>(source, strips);
  work->what = &what;
  work->picture = &picture;

  // libjpeg reads from the part source, reports to an error manager of this frame, tells the
  // monitor of each row and keeps its coefficients in the ring; all are the caller's again on
  // every way out.
  PartSource part{};
  part.pub.init_source = InitPart;
  part.pub.fill_input_buffer = FillPart;
  part.pub.skip_input_data = SkipPart;
  part.pub.resync_to_restart = jpeg_resync_to_restart;
  part.pub.term_source = TermPart;
  part.pub.next_input_byte = source->src->next_input_byte;
  part.end = bytes.data() + bytes.size();
  part.window_end = part.pub.next_input_byte;
  // About a hundred parts: progress moves often enough, libjpeg suspends seldom enough to cost
  // nothing.
  part.part = std::clamp<std::size_t>(bytes.size() / 100, 1024, 256 * 1024);
  part.Widen();
  RowMonitor monitor{{}, work.get()};
  monitor.pub.progress_monitor = OnSequentialRow;
  ErrorManager err;
  jpeg_source_mgr* const caller_source = source->src;
  jpeg_error_mgr* const caller_err = source->err;
  jpeg_progress_mgr* const caller_progress = source->progress;
  void* const caller_data = source->client_data;
  work->request = source->mem->request_virt_barray;
  work->realize = source->mem->realize_virt_arrays;
  auto restore = [&] {
    source->src = caller_source;
    source->err = caller_err;
    source->progress = caller_progress;
    source->client_data = caller_data;
    source->mem->request_virt_barray = work->request;
    source->mem->realize_virt_arrays = work->realize;
  };
  auto stop_helpers = [&] {
    std::unique_lock<std::mutex> lock(work->mutex);
    work->closed = true;
    work->changed.notify_all();
    work->changed.wait(lock, [&] { return work->running == 0; });
  };
  bool failed = false;
  source->src = &part.pub;
  source->err = Install(err);
  source->progress = &monitor.pub;
  source->client_data = work.get();
  source->mem->request_virt_barray = RequestRing;
  source->mem->realize_virt_arrays = RealizeRing;
  try {
    for (int i = 1; i < WorkerCount(); ++i) RunInBackground([work] { work->Work(false); });
    for (;;) {
      const int status = ReadPart(source, err);
      if (status < 0) {
        failed = true;
        break;
      }
      progress.Report(status == 1 ? strips.imcu_rows : source->input_iMCU_row, strips.imcu_rows);
      if (status == 1) break;
      part.Widen();
    }
    if (!failed) {
      // Every row is read: the strips left are made here too.
      {
        std::lock_guard<std::mutex> lock(work->mutex);
        work->rows_read = strips.imcu_rows;
        work->changed.notify_all();
      }
      work->Work(true);
    }
  } catch (...) {
    stop_helpers();
    restore();
    throw;
  }
  stop_helpers();
  restore();
  if (work->failure) std::rethrow_exception(work->failure);
  if (failed) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated JPEG data (" + err.message + ")", {what});
  }
  if (err.premature_end) {
    throw Error(ErrorKind::kTruncatedFile, what + ": the JPEG data is truncated", {what});
  }
  return picture;
}

}  // namespace tesserine::jpeg_internal
