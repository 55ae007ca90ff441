#include "imaging/codecs/jpeg_round_trip.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <vector>

#include <jpeglib.h>

#include "imaging/codecs/jpeg_coefficients.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/codecs/jpeg_settings.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// The start of libjpeg's entropy encoder and decoder objects (struct jpeg_entropy_encoder and
// jpeg_entropy_decoder, the same in every libjpeg since version 6): the MCU coders are swapped
// for ones that hand the blocks from one to the other.
struct EntropyEncoderStart {
  void (*start_pass)(j_compress_ptr cinfo, boolean gather_statistics);
  boolean (*encode_mcu)(j_compress_ptr cinfo, JBLOCKROW* mcu_data);
};
struct EntropyDecoderStart {
  void (*start_pass)(j_decompress_ptr cinfo);
  boolean (*decode_mcu)(j_decompress_ptr cinfo, JBLOCKROW* mcu_data);
};

// The blocks the encoder has made and the decoder not yet taken: at most one row of MCUs, since
// the decoder takes all there are after each row the encoder makes.
struct BlockQueue {
  JCOEF* coefficients = nullptr;  // DCTSIZE2 a block
  std::size_t written = 0;        // blocks
  std::size_t read = 0;
  int blocks_in_mcu = 0;
};

boolean HandOverMcu(j_compress_ptr cinfo, JBLOCKROW* mcu_data) {
  auto* queue = static_cast<BlockQueue*>(cinfo->client_data);
  for (int b = 0; b < queue->blocks_in_mcu; ++b) {
    std::memcpy(&queue->coefficients[DCTSIZE2 * queue->written++], mcu_data[b], sizeof(JBLOCK));
  }
  return TRUE;
}

// Suspends the decoder (libjpeg then returns no rows) when the encoder has not made the MCU yet.
boolean TakeOverMcu(j_decompress_ptr cinfo, JBLOCKROW* mcu_data) {
  auto* queue = static_cast<BlockQueue*>(cinfo->client_data);
  if (queue->written - queue->read < static_cast<std::size_t>(queue->blocks_in_mcu)) return FALSE;
  for (int b = 0; b < queue->blocks_in_mcu; ++b) {
    std::memcpy(mcu_data[b], &queue->coefficients[DCTSIZE2 * queue->read++], sizeof(JBLOCK));
  }
  if (queue->read == queue->written) queue->read = queue->written = 0;
  return TRUE;
}

// The compressor writes its headers here; nothing of them is needed.
struct DiscardDestination {
  jpeg_destination_mgr manager;
  JOCTET buffer[4096];
};

void StartDiscarding(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DiscardDestination*>(cinfo->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = sizeof(dest->buffer);
}

boolean DiscardBuffer(j_compress_ptr cinfo) {
  StartDiscarding(cinfo);
  return TRUE;
}

void StopDiscarding(j_compress_ptr) {}

// Both libjpeg objects of one round trip, destroyed on every way out.
struct Coders {
  jpeg_compress_struct encoder;
  jpeg_decompress_struct decoder;
  // Set after the jump point: volatile, so that a jump back sees them as they are.
  volatile bool encoder_made = false;
  volatile bool decoder_made = false;
  ~Coders() {
    if (decoder_made) jpeg_destroy_decompress(&decoder);
    if (encoder_made) jpeg_destroy_compress(&encoder);
  }
};

}  // namespace

void RoundTripJpeg(const ImageView& image, int quality, const std::string& what, std::uint8_t* out,
                   std::ptrdiff_t out_stride, const ProgressFn& progress,
                   const CancelToken* cancel) {
  if (image.width <= 0 || image.height <= 0) throw Error("cannot encode an empty picture as JPEG");
  Coders coders;
  jpeg_internal::ErrorManager err;
  jpeg_compress_struct& encoder = coders.encoder;
  jpeg_decompress_struct& decoder = coders.decoder;
  encoder.err = jpeg_internal::Install(err);
  decoder.err = encoder.err;
  DiscardDestination dest{};
  dest.manager.init_destination = StartDiscarding;
  dest.manager.empty_output_buffer = DiscardBuffer;
  dest.manager.term_destination = StopDiscarding;
  BlockQueue queue;
  std::vector<std::uint8_t> header;
  ProgressReporter reporter(progress);
  JSAMPROW rows[2 * MAX_SAMP_FACTOR * DCTSIZE];
  if (setjmp(err.jump)) {
    throw Error(what + ": JPEG round trip failed (" + err.message + ")");
  }
  jpeg_create_compress(&encoder);
  coders.encoder_made = true;
  jpeg_create_decompress(&decoder);
  coders.decoder_made = true;

  // The settings of EncodeJpeg.
  encoder.dest = &dest.manager;
  jpeg_internal::SetPictureEncoding(&encoder, image.width, image.height, quality);
  encoder.client_data = &queue;
  jpeg_start_compress(&encoder, TRUE);
  reinterpret_cast<EntropyEncoderStart*>(encoder.entropy)->encode_mcu = HandOverMcu;

  // The settings of the decoder of the encoded file, with the encoder's tables.
  header = jpeg_internal::FedDecoderHeader(encoder.image_width, encoder.image_height,
                                           encoder.num_components, encoder.comp_info);
  jpeg_mem_src(&decoder, header.data(), static_cast<unsigned long>(header.size()));
  jpeg_read_header(&decoder, TRUE);
  for (int c = 0; c < encoder.num_components; ++c) {
    JQUANT_TBL* table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&decoder));
    std::memcpy(table->quantval,
                encoder.quant_tbl_ptrs[encoder.comp_info[c].quant_tbl_no]->quantval,
                sizeof(table->quantval));
    decoder.quant_tbl_ptrs[c] = table;
  }
  decoder.jpeg_color_space = encoder.jpeg_color_space;
  decoder.out_color_space = JCS_RGB;
  decoder.client_data = &queue;
  jpeg_start_decompress(&decoder);
  reinterpret_cast<EntropyDecoderStart*>(decoder.entropy)->decode_mcu = TakeOverMcu;
  if (decoder.output_components != 3 || decoder.blocks_in_MCU != encoder.blocks_in_MCU ||
      decoder.MCUs_per_row != encoder.MCUs_per_row) {
    throw Error(what + ": JPEG round trip with an unexpected layout");
  }
  queue.blocks_in_mcu = encoder.blocks_in_MCU;
  // Kept by each thread from one round trip to the next, as the strips of a picture follow.
  thread_local std::vector<JCOEF> kept;
  kept.resize(std::max(kept.size(), std::size_t{DCTSIZE2} *
                                        static_cast<std::size_t>(encoder.blocks_in_MCU) *
                                        encoder.MCUs_per_row));
  queue.coefficients = kept.data();

  const JDIMENSION group = static_cast<JDIMENSION>(encoder.max_v_samp_factor * DCTSIZE);
  const JDIMENSION height = encoder.image_height;
  while (encoder.next_scanline < height) {
    const JDIMENSION count = std::min(group, height - encoder.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = const_cast<JSAMPROW>(image.Row(static_cast<int>(encoder.next_scanline + i)));
    }
    jpeg_write_scanlines(&encoder, rows, count);
    // Every row the blocks made so far give, up to where the decoder waits for the next ones.
    while (decoder.output_scanline < height) {
      const JDIMENSION first = decoder.output_scanline;
      const JDIMENSION wanted = std::min<JDIMENSION>(std::size(rows), height - first);
      for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = out + (first + i) * out_stride;
      if (jpeg_read_scanlines(&decoder, rows, wanted) == 0) break;
    }
    reporter.Report(encoder.next_scanline, height);
    if (cancel != nullptr && cancel->IsCancelled()) throw Cancelled();
  }
  if (decoder.output_scanline != height) {
    throw Error(what + ": JPEG round trip ended before the last row");
  }
}

}  // namespace tesserine
