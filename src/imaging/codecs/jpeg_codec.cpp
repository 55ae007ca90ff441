#include "imaging/codecs/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <jpeglib.h>

#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/jpeg_coefficients.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/codecs/jpeg_settings.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// Adobe writes CMYK JPEGs inverted (0 = full ink), and libjpeg hands them over as stored.
void CmykToRgb(const JSAMPLE* cmyk, std::uint8_t* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgb[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

}  // namespace

bool LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

namespace {

// libjpeg's output straight into a byte vector, grown by doubling: no buffer of the library's to
// copy out afterwards, and a vector kept by the caller serves one encoding after another.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<std::uint8_t>* bytes;
  std::size_t first_size;
};

void StartVector(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->bytes->resize(std::max(dest->bytes->capacity(), dest->first_size));
  dest->manager.next_output_byte = dest->bytes->data();
  dest->manager.free_in_buffer = dest->bytes->size();
}

boolean GrowVector(j_compress_ptr cinfo) {
  // Called once the whole vector is full.
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->bytes->size();
  dest->bytes->resize(used * 2);
  dest->manager.next_output_byte = dest->bytes->data() + used;
  dest->manager.free_in_buffer = dest->bytes->size() - used;
  return TRUE;
}

void EndVector(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->bytes->resize(dest->bytes->size() - dest->manager.free_in_buffer);
}

}  // namespace

void EncodeJpegInto(const ImageView& image, int quality, std::vector<std::uint8_t>& out,
                    const ProgressFn& progress, const CancelToken* cancel) {
  if (image.width <= 0 || image.height <= 0) throw Error("cannot encode an empty picture as JPEG");
  jpeg_compress_struct cinfo;
  jpeg_internal::ErrorManager err;
  cinfo.err = jpeg_internal::Install(err);
  // A photo at the usual qualities takes a fraction of a byte a pixel; more is grown into.
  VectorDestination dest{{}, &out, static_cast<std::size_t>(image.width) * image.height / 4 + 4096};
  dest.manager.init_destination = StartVector;
  dest.manager.empty_output_buffer = GrowVector;
  dest.manager.term_destination = EndVector;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    out.clear();
    throw Error(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &dest.manager;
  jpeg_internal::SetPictureEncoding(&cinfo, image.width, image.height, quality);
  jpeg_start_compress(&cinfo, TRUE);
  ProgressReporter reporter(progress);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
    reporter.Report(cinfo.next_scanline, cinfo.image_height);
    if (cancel != nullptr && cinfo.next_scanline % 64 == 0 && cancel->IsCancelled()) {
      jpeg_destroy_compress(&cinfo);
      out.clear();
      throw Cancelled();
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

std::vector<std::uint8_t> EncodeJpeg(const ImageView& image, int quality,
                                     const ProgressFn& progress, const CancelToken* cancel) {
  std::vector<std::uint8_t> out;
  EncodeJpegInto(image, quality, out, progress, cancel);
  return out;
}

Image DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& what, int min_width,
                 int min_height, const ProgressFn& progress, const PreviewFn& preview) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  if (!LooksLikeJpeg(bytes))
    throw Error(ErrorKind::kUnknownFormat, what + ": not a JPEG file", {what});
  jpeg_decompress_struct cinfo;
  jpeg_internal::ErrorManager err;
  cinfo.err = jpeg_internal::Install(err);
  // The image lives outside the jump's frame; it is only assigned once decoding has succeeded.
  Image* volatile target = new Image();
  std::unique_ptr<Image> owner(target);
  // On the heap for the same reason: it is filled in once the header is read.
  const auto cmyk_profile = std::make_unique<CmykToSrgb>();
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated JPEG data (" + err.message + ")", {what});
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // The colour profile, split over APP2 markers, is needed here for CMYK pictures only; RGB ones
  // are converted after decoding, with the other metadata.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxImageSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kMaxImageSide) ||
      static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height > kMaxImagePixels) {
    const std::int64_t w = cinfo.image_width, h = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    CheckImageDimensions(w, h, what.c_str());
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (cmyk) {
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &icc_size)) {
      try {
        cmyk_profile->Open({icc, icc_size}, cinfo.saw_Adobe_marker, what);
      } catch (...) {
        std::free(icc);
        jpeg_destroy_decompress(&cinfo);
        throw;
      }
      std::free(icc);
    }
  }
  cinfo.dct_method = JDCT_ISLOW;
  if (min_width > 0 || min_height > 0) {
    // Smallest scale M/8 that keeps both sides at least as large as asked.
    for (unsigned m = 1; m <= 8; ++m) {
      const auto sw = (cinfo.image_width * m + 7) / 8;
      const auto sh = (cinfo.image_height * m + 7) / 8;
      if (sw >= static_cast<unsigned>(min_width) && sh >= static_cast<unsigned>(min_height)) {
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
        break;
      }
    }
  }
  ProgressReporter reporter(progress);
  // Grey or colour pictures read at full size may be decoded on several workers.
  const bool parallel = !cmyk && min_width <= 0 && min_height <= 0 &&
                        (cinfo.num_components == 1 || cinfo.num_components == 3);
  // A progressive file's scans are entropy-decoded on every worker, the pixels made from the
  // coefficients in strips. It can be shown from its first scan long before its last one is read.
  const bool multi_scan = cinfo.progressive_mode && parallel;
  // Such a decode gives nothing when it finds the file laid out otherwise; the decompressor is
  // destroyed once it gives a picture or fails.
  const auto decoded_in_parallel = [&cinfo](const auto& decode) {
    std::optional<Image> decoded;
    try {
      decoded = decode();
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
    if (decoded) jpeg_destroy_decompress(&cinfo);
    return decoded;
  };
  if (multi_scan) {
    if (std::optional<Image> decoded = decoded_in_parallel([&] {
          return jpeg_internal::DecodeProgressiveInParallel(bytes, &cinfo, preview, reporter, what);
        })) {
      return std::move(*decoded);
    }
  }
  // A single-scan file's coefficients are read in parts, the pixels of the rows read made in
  // strips on the other workers meanwhile.
  const bool one_scan = !cinfo.progressive_mode && !cinfo.arith_code && parallel;
  if (one_scan) {
    if (std::optional<Image> decoded = decoded_in_parallel([&] {
          return jpeg_internal::DecodeSequentialInParallel(bytes, &cinfo, reporter, what);
        })) {
      return std::move(*decoded);
    }
  }
  // Other files, and progressive ones laid out otherwise, are read by libjpeg in one piece. A
  // progressive one can be shown from its first scans long before its last one is read.
  const bool staged =
      preview && cinfo.progressive_mode && !cmyk && min_width <= 0 && min_height <= 0;
  cinfo.buffered_image = staged ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  *target = Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  // Allocated from libjpeg's pool, which jpeg_destroy_decompress frees on every path.
  JSAMPARRAY cmyk_row = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                          JPOOL_IMAGE, cinfo.output_width * 4, 1)
                             : nullptr;
  const ProgressFn no_progress;
  ProgressReporter silent(no_progress);
  auto read_rows = [&](ProgressReporter& report) {
    while (cinfo.output_scanline < cinfo.output_height && !err.premature_end) {
      const int y = static_cast<int>(cinfo.output_scanline);
      if (cmyk) {
        jpeg_read_scanlines(&cinfo, cmyk_row, 1);
        if (cmyk_profile->Ready()) {
          cmyk_profile->Convert(cmyk_row[0], target->Row(y), static_cast<int>(cinfo.output_width));
        } else {
          CmykToRgb(cmyk_row[0], target->Row(y), cinfo.output_width, cinfo.saw_Adobe_marker);
        }
      } else {
        JSAMPROW row = target->Row(y);
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      report.Report(cinfo.output_scanline, cinfo.output_height);
    }
  };
  if (staged) {
    int status = JPEG_SUSPENDED;
    do {
      status = jpeg_consume_input(&cinfo);
    } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && !err.premature_end);
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
    read_rows(silent);
    jpeg_finish_output(&cinfo);
    if (!err.premature_end) {
      try {
        // The host may keep the rough picture: the whole one is read into a picture of its own.
        Image picture = std::exchange(*target, Image(target->Width(), target->Height()));
        Image none;
        RoughPicture rough{picture, none};
        preview(rough);
      } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        throw;
      }
    }
    while (!jpeg_input_complete(&cinfo) && !err.premature_end) jpeg_consume_input(&cinfo);
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
    read_rows(reporter);
    jpeg_finish_output(&cinfo);
  } else {
    read_rows(reporter);
  }
  if (err.premature_end) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kTruncatedFile, what + ": the JPEG data is truncated", {what});
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return std::move(*owner);
}

}  // namespace tesserine
