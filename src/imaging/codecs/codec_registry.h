#pragma once

// Every file format the program knows, in one list. The extension tables, the content sniffer,
// the file dialogs' type lists, `tesserine-cli formats`, the folder listing and the web download
// all read it. Adding a format is a codec file of its own and one line in codec_registry.cpp.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

struct KeptMetadata;
struct JpegStripPieces;

struct ReadRequest {
  std::span<const std::uint8_t> bytes;  // never empty
  const std::string& what;              // the file or address, for messages
  const std::string& extension;         // lower case, no dot; empty when unknown
  const ProgressFn& progress;
  const PreviewFn& preview;
};

struct WriteRequest {
  const ImageView& image;  // never empty
  int quality;             // 1..100, for the formats that take one
  const ProgressFn& progress;
  AtomicFile& out;
  // The metadata kept from the picture's source, for the writers that store it themselves; null
  // when none is to be written.
  const KeptMetadata* metadata = nullptr;
  // Writers that can stop part way check it between rows or strips and throw Cancelled; the
  // file is checked once more before it replaces the target.
  const CancelToken* cancel = nullptr;
  // The picture already encoded in JPEG strips at `quality`, for the JPEG writer; may be null.
  const JpegStripPieces* encoded_jpeg = nullptr;
  // Pixels per inch for the JPEG, PNG and TIFF writers to record; 0 records none.
  int dpi = 0;
};

struct Codec {
  std::string name;                     // as the dialogs show it: "JPEG", "Windows bitmap"
  std::vector<std::string> extensions;  // lower case, no dot; the first is the main one
  // Extensions written, when they are not those read (empty: the same).
  std::vector<std::string> write_extensions;
  // Recognises the format from a buffer's first bytes; empty for formats without a signature
  // reliable enough to go by (Targa, wireless bitmaps), which are only read by their extension.
  std::function<bool(std::span<const std::uint8_t>)> signature;
  std::function<Image(const ReadRequest&)> read;   // empty: not read
  std::function<void(const WriteRequest&)> write;  // empty: not written
  bool takes_quality = false;                      // the writer uses WriteRequest::quality
  // The writer stores WriteRequest::metadata itself; otherwise it is added to the written file.
  bool writes_metadata = false;

  const std::vector<std::string>& WriteExtensions() const {
    return write_extensions.empty() ? extensions : write_extensions;
  }
};

// Every codec, in the order the dialogs list them.
const std::vector<Codec>& Codecs();

// The codec that reads, or writes, files with this lower-cased extension; nullptr when none does.
const Codec* ReaderForExtension(const std::string& lower_extension);
const Codec* WriterForExtension(const std::string& lower_extension);

// The codec whose signature the bytes carry; nullptr when none does.
const Codec* ReaderForContent(std::span<const std::uint8_t> bytes);

}  // namespace tesserine
