#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include <jpeglib.h>

#include "imaging/codecs/jpeg_coefficients.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine::jpeg_internal {

void KeptCoefficients::Attach(j_decompress_ptr cinfo) {
  cinfo_ = cinfo;
  cinfo->client_data = this;
  request_ = cinfo->mem->request_virt_barray;
  cinfo->mem->request_virt_barray = RequestAndKeep;
}

jvirt_barray_ptr KeptCoefficients::RequestAndKeep(j_common_ptr cinfo, int pool_id,
                                                  boolean pre_zero, JDIMENSION blocks_per_row,
                                                  JDIMENSION rows, JDIMENSION max_access) {
  auto* kept = static_cast<KeptCoefficients*>(cinfo->client_data);
  jvirt_barray_ptr array =
      kept->request_(cinfo, pool_id, pre_zero, blocks_per_row, rows, max_access);
  // The coefficient controller asks for one array per component, in the components' order, and
  // nothing else in a decompressor asks for such arrays.
  if (kept->count_ < MAX_COMPONENTS) {
    kept->arrays_[kept->count_] = array;
    kept->rows_[kept->count_] = rows;
    kept->max_access_[kept->count_] = max_access;
    ++kept->count_;
  }
  return array;
}

bool KeptCoefficients::Complete() const {
  return cinfo_ != nullptr && count_ == cinfo_->num_components;
}

const std::vector<std::vector<JBLOCKROW>>& KeptCoefficients::Rows() {
  rows_of_blocks_.resize(static_cast<std::size_t>(count_));
  for (int c = 0; c < count_; ++c) {
    std::vector<JBLOCKROW>& rows = rows_of_blocks_[static_cast<std::size_t>(c)];
    rows.resize(rows_[c]);
    // The arrays are wholly in memory, but the manager hands out at most `max_access` rows a call.
    for (JDIMENSION r = 0; r < rows_[c]; r += max_access_[c]) {
      const JDIMENSION n = std::min(max_access_[c], rows_[c] - r);
      JBLOCKARRAY blocks = (*cinfo_->mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(cinfo_), arrays_[c], r, n, FALSE);
      for (JDIMENSION i = 0; i < n; ++i) rows[r + i] = blocks[i];
    }
  }
  return rows_of_blocks_;
}

namespace {

// The start of libjpeg's entropy decoder object (struct jpeg_entropy_decoder, the same in every
// libjpeg since version 6): a strip's decompressor gets its MCUs from the kept coefficients by
// swapping in its own MCU decoder.
struct EntropyDecoderStart {
  void (*start_pass)(j_decompress_ptr cinfo);
  boolean (*decode_mcu)(j_decompress_ptr cinfo, JBLOCKROW* mcu_data);
};

struct StripFeed {
  const std::vector<std::vector<JBLOCKROW>>* rows;
  JDIMENSION first_block_row[MAX_COMPONENTS];
  JDIMENSION next_mcu;
};

// The MCUs of a single-scan file come in raster order: for one component alone, one block each
// along its rows of blocks; interleaved, each component's MCU_width x MCU_height blocks in turn.
boolean FeedMcu(j_decompress_ptr cinfo, JBLOCKROW* mcu_data) {
  auto* feed = static_cast<StripFeed*>(cinfo->client_data);
  const JDIMENSION k = feed->next_mcu++;
  if (cinfo->comps_in_scan == 1) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[0];
    const auto& rows = (*feed->rows)[static_cast<std::size_t>(comp->component_index)];
    const JDIMENSION row = feed->first_block_row[comp->component_index] + k / comp->width_in_blocks;
    std::memcpy(mcu_data[0], rows[row] + k % comp->width_in_blocks, sizeof(JBLOCK));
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
        std::memcpy(mcu_data[block++], rows[first_row + static_cast<JDIMENSION>(y)] + first_col + x,
                    sizeof(JBLOCK));
      }
    }
  }
  return TRUE;
}

void PutMarker(std::vector<std::uint8_t>& out, std::uint8_t marker, std::size_t length) {
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

// A sequential file's header for `height` rows of the source's frame, its scan holding every
// component and no data: the MCUs come from FeedMcu, the quantisation tables are set after the
// header is read, the Huffman tables are libjpeg's standard ones, never used.
std::vector<std::uint8_t> StripHeader(j_decompress_ptr source, JDIMENSION height) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  const int n = source->num_components;
  PutMarker(out, 0xC0, 8 + 3 * static_cast<std::size_t>(n));
  out.push_back(8);
  out.push_back(static_cast<std::uint8_t>(height >> 8));
  out.push_back(static_cast<std::uint8_t>(height & 0xFF));
  out.push_back(static_cast<std::uint8_t>(source->image_width >> 8));
  out.push_back(static_cast<std::uint8_t>(source->image_width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n));
  for (int c = 0; c < n; ++c) {
    const jpeg_component_info& comp = source->comp_info[c];
    out.push_back(static_cast<std::uint8_t>(comp.component_id));
    out.push_back(static_cast<std::uint8_t>(comp.h_samp_factor << 4 | comp.v_samp_factor));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  PutMarker(out, 0xDA, 6 + 2 * static_cast<std::size_t>(n));
  out.push_back(static_cast<std::uint8_t>(n));
  for (int c = 0; c < n; ++c) {
    out.push_back(static_cast<std::uint8_t>(source->comp_info[c].component_id));
    out.push_back(0x00);
  }
  out.push_back(0);
  out.push_back(63);
  out.push_back(0);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Decodes the iMCU rows [first, end) of the source and keeps the picture rows [keep_begin,
// keep_end) in `target`.
void RenderStrip(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
                 JDIMENSION first, JDIMENSION end, JDIMENSION keep_begin, JDIMENSION keep_end,
                 Image& target, const std::string& what) {
  const JDIMENSION imcu_height = static_cast<JDIMENSION>(source->max_v_samp_factor * DCTSIZE);
  const JDIMENSION top = first * imcu_height;
  const JDIMENSION height = std::min(source->image_height, end * imcu_height) - top;
  const std::vector<std::uint8_t> header = StripHeader(source, height);
  std::vector<std::uint8_t> spare(static_cast<std::size_t>(source->image_width) * 3);
  StripFeed feed{&rows, {}, 0};
  for (int c = 0; c < source->num_components; ++c) {
    feed.first_block_row[c] = first * static_cast<JDIMENSION>(source->comp_info[c].v_samp_factor);
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = Install(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile, what + ": corrupt JPEG data (" + err.message + ")", {what});
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, header.data(), static_cast<unsigned long>(header.size()));
  jpeg_read_header(&cinfo, TRUE);
  for (int c = 0; c < source->num_components; ++c) {
    JQUANT_TBL* table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
    // A component no scan has reached yet has no table; its coefficients are all zero.
    if (const JQUANT_TBL* own = source->comp_info[c].quant_table) {
      std::memcpy(table->quantval, own->quantval, sizeof(table->quantval));
    } else {
      std::fill(std::begin(table->quantval), std::end(table->quantval), UINT16{1});
    }
    cinfo.quant_tbl_ptrs[c] = table;
  }
  cinfo.jpeg_color_space = source->jpeg_color_space;
  cinfo.out_color_space = source->out_color_space;
  cinfo.dct_method = source->dct_method;
  cinfo.do_fancy_upsampling = source->do_fancy_upsampling;
  cinfo.client_data = &feed;
  jpeg_start_decompress(&cinfo);
  reinterpret_cast<EntropyDecoderStart*>(cinfo.entropy)->decode_mcu = FeedMcu;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = top + cinfo.output_scanline;
    JSAMPROW row = y >= keep_begin && y < keep_end ? target.Row(static_cast<int>(y)) : spare.data();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

void RenderCoefficients(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
                        Image& target, const std::string& what) {
  const JDIMENSION imcu_height = static_cast<JDIMENSION>(source->max_v_samp_factor * DCTSIZE);
  const JDIMENSION imcu_rows = (source->image_height + imcu_height - 1) / imcu_height;
  // Several strips a worker, so that one slowed down by other work does not hold up the rest;
  // each strip decodes one iMCU row more on either side than it keeps.
  const JDIMENSION wanted = static_cast<JDIMENSION>(4 * WorkerCount());
  const JDIMENSION strip_rows = std::max<JDIMENSION>(1, (imcu_rows + wanted - 1) / wanted);
  const int strips = static_cast<int>((imcu_rows + strip_rows - 1) / strip_rows);
  ParallelForDynamic(strips, [&](int strip) {
    const JDIMENSION begin = static_cast<JDIMENSION>(strip) * strip_rows;
    const JDIMENSION end = std::min(imcu_rows, begin + strip_rows);
    RenderStrip(source, rows, begin > 0 ? begin - 1 : 0, std::min(imcu_rows, end + 1),
                begin * imcu_height, std::min(source->image_height, end * imcu_height), target,
                what);
  });
}

}  // namespace tesserine::jpeg_internal
