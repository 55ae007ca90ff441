#pragma once

// The pixels of a multi-scan (progressive) JPEG built from the DCT coefficients libjpeg holds once
// it has read the scans, in strips on the program's thread pool. The entropy decoding of such a
// file is serial; what follows it (inverse DCT, upsampling, colour conversion) is not.
// Include after <jpeglib.h>; for the JPEG code of this folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine::jpeg_internal {

// The quantisation table of every component, as its first scan found it (libjpeg keeps that one
// for the whole file); none for a component no scan has reached.
struct ComponentTables {
  UINT16 values[MAX_COMPONENTS][DCTSIZE2] = {};
  bool set[MAX_COMPONENTS] = {};

  // The tables `cinfo` has taken so far for the components of `components` (bit c for index c).
  void TakeFrom(j_decompress_ptr cinfo, unsigned components = ~0u);
};

// The header of a baseline file of `width` x `height` pixels with the `count` components of
// `components`, its single scan holding every component and no data: for a decompressor whose
// blocks are handed to it (its quantisation tables are set once the header is read; the Huffman
// tables are libjpeg's standard ones, never used).
std::vector<std::uint8_t> FedDecoderHeader(JDIMENSION width, JDIMENSION height, int count,
                                           const jpeg_component_info* components);

// The picture the coefficients `rows` of `source` make at full size, byte for byte what libjpeg's
// own output pass gives (the same inverse DCT, upsampling and colour conversion as set in
// `source`): each strip is decoded by a decompressor of its own, fed the strip's coefficients,
// with one row of blocks more above and below so that upsampling at the strip's edges sees the
// same neighbours. `target` must already have the picture's size.
// With `dc_eighth`, only the DC coefficients are read and `target` is the picture at 1/8 of its
// size (rounded up): a rough picture made while other threads still write the other coefficients.
void RenderCoefficients(j_decompress_ptr source, const std::vector<std::vector<JBLOCKROW>>& rows,
                        const ComponentTables& tables, Image& target, const std::string& what,
                        bool dc_eighth = false);

// The picture of the progressive file `bytes`, whose header `source` has read (its output set to
// full size), byte for byte what libjpeg's one-piece decode gives. Each scan is entropy-decoded by
// a decompressor of its own into shared coefficients: scans that touch different coefficients run
// on different threads, a scan that follows earlier ones on the same coefficients reads each row
// of blocks once they are past it. The pixels are then made by RenderCoefficients.
// `preview` (may be empty) is shown a rough picture, from the first scan, on the calling thread
// while the other scans are read. Progress, in bytes of the file, is reported from the calling
// thread. Empty, having decoded nothing, when the file is not laid out as expected (a truncated
// file among them): the caller then reads it in one piece.
std::optional<Image> DecodeProgressiveInParallel(std::span<const std::uint8_t> bytes,
                                                 j_decompress_ptr source, const PreviewFn& preview,
                                                 ProgressReporter& progress,
                                                 const std::string& what);

// The picture of the single-scan (baseline or extended sequential) Huffman-coded file `bytes`,
// whose header `source` has read (its output set to full size), byte for byte what libjpeg's
// one-piece decode gives. libjpeg reads the coefficients on the calling thread into a ring of a
// few rows of blocks, while the other workers make the pixels of the rows already read in strips,
// as RenderCoefficients does: the whole picture's coefficients are never held. Progress, in rows,
// is reported from the calling thread. Empty, having decoded nothing, when the file is not a scan
// of every component followed by its end marker (a truncated file among them): the caller then
// reads it in one piece.
std::optional<Image> DecodeSequentialInParallel(std::span<const std::uint8_t> bytes,
                                                j_decompress_ptr source, ProgressReporter& progress,
                                                const std::string& what);

}  // namespace tesserine::jpeg_internal
