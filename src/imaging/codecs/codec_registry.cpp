/*
 * Holds the table of picture formats and finds the entry that reads or writes a given file. Each
 * entry joins extensions and an optional signature test to small adapters, which unpack a read or
 * write request into the arguments of the codec doing the work. An empty read or write function
 * marks a direction the entry does not offer, and the lookups pass over it. They return the first
 * match, so the order of the table decides between entries that share an extension or whose
 * signatures overlap.
 */
#include "imaging/codecs/codec_registry.h"

#include <algorithm>

#include "imaging/codecs/bitmap_writer.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/jp2_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/codecs/magick_codec.h"
#include "imaging/codecs/pdf_ps_writer.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/raw_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/webp_codec.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The three Magick factories capture the coder name by value, because the function they return
// lives on in the table long after the call.
auto MagickReader(std::string coder) {
  return [coder](const ReadRequest& r) { return DecodeWithMagick(r.bytes, coder, r.what); };
}
auto MagickSignature(std::string coder) {
  return [coder](Bytes bytes) { return MagickRecognises(coder, bytes); };
}
auto MagickWriter(std::string coder) {
  return [coder](const WriteRequest& w) {
    // The encoder returns the whole file in memory before anything is written, unlike the bitmap
    // writers below, which send it out in bands.
    w.out.Write(EncodeWithMagick(w.image, coder, w.progress, w.cancel));
  };
}
auto BitmapWriter(BitmapFormat format) {
  return [format](const WriteRequest& w) {
    EncodeBitmap(w.image, format, w.out, w.progress, w.cancel);
  };
}
// What the HEIF and JPEG XL writers store beside the pixels.
KeptMetadata BlocksToWrite(const WriteRequest& w) {
  // A request without metadata yields an empty set of blocks, so the encoders need no case for
  // null.
  return w.metadata != nullptr ? MetadataToWrite(*w.metadata) : KeptMetadata{};
}
// A JPEG file written part by part: its headers, with the metadata put in before it is written,
// then its scan data. Strips already encoded at the file's quality are written as they are.
void WriteJpeg(const WriteRequest& w) {
  // Takes one of three routes: strips the caller already encoded, strips encoded here, or a single
  // whole encoding when the size gives no strips. All three end in separate headers and scan data,
  // so the density and metadata steps are shared.
  const JpegStripPieces* strips = w.encoded_jpeg;
  // Only quality and size are compared, not pixels, so the caller answers for the strips showing
  // this very picture.
  if (strips != nullptr && (strips->quality != w.quality || strips->width != w.image.width ||
                            strips->height != w.image.height)) {
    strips = nullptr;
  }
  // These outlive the branches below on purpose: strips may point to own, and scan is a view into
  // whole, until the last write.
  JpegStripPieces own;
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> headers;
  Bytes scan;
  if (strips == nullptr && JpegStripsOf(w.image.width, w.image.height).count > 0) {
    own = EncodeJpegStripPieces(w.image, w.quality, w.progress, w.cancel);
    strips = &own;
  }
  if (strips != nullptr) {
    headers = JoinedJpegHeaders(*strips);
  } else {
    whole = EncodeJpeg(w.image, w.quality, w.progress, w.cancel);
    // The offset cuts the file in two: at 600, bytes 0 to 599 become the headers and the scan runs
    // from byte 600 to the end. The headers are copied because they are edited next, while the
    // scan is only viewed.
    const std::optional<std::size_t> split = JpegScanDataOffset(whole);
    if (!split) throw Error("JPEG encoding produced an unexpected layout");
    headers.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(*split));
    scan = Bytes(whole).subspan(*split);
  }
  // A dpi of 0 leaves the density the encoder wrote. Both edits of the headers must come before
  // they are written, as the output is then continued with the scan.
  if (w.dpi > 0) SetJpegDensity(headers, w.dpi);
  if (w.metadata != nullptr) {
    headers = JpegHeadersWithMetadata(std::move(headers), *w.metadata, w.out.Target());
  }
  w.out.Write(headers);
  if (strips != nullptr) {
    // The strips are written part by part through the callback, without first joining them into
    // one buffer.
    WriteJoinedJpegScan(*strips, [&w](Bytes part) { w.out.Write(part); });
  } else {
    w.out.Write(scan);
  }
}

// Builds an entry that goes through Magick for both its signature test and its reading, with one
// coder name for all its functions.
Codec MagickFormat(std::string name, std::vector<std::string> extensions, const char* coder,
                   bool written) {
  Codec codec{std::move(name),
              std::move(extensions),
              {},
              MagickSignature(coder),
              MagickReader(coder),
              {},
              false};
  // Left empty otherwise, which makes WriterForExtension skip the entry, as for DICOM, Windows
  // cursor and Windows metafile.
  if (written) codec.write = MagickWriter(coder);
  return codec;
}

// The entries are filled in by position: name, extensions, a separate list for writing, signature,
// reader, writer, then flags. The first flag is set on the entries whose writer passes on the
// request's quality, so a new entry has to keep the two in step.
std::vector<Codec> MakeCodecs() {
  std::vector<Codec> codecs = {
      {"JPEG",
       {"jpg", "jpeg", "jpe", "jif"},
       {},
       LooksLikeJpeg,
       [](const ReadRequest& r) {
         return DecodeJpeg(r.bytes, r.what, 0, 0, r.progress, r.preview);
       },
       WriteJpeg,
       true,
       true},
      {"JPEG 2000",
       {"jp2"},
       {},
       LooksLikeJp2File,
       [](const ReadRequest& r) { return DecodeJp2(r.bytes, Jp2Container::kFile, r.what); },
       [](const WriteRequest& w) {
         // This encoder writes to the file descriptor itself, as the TIFF and PNG ones do, instead
         // of returning bytes for Write.
         EncodeJp2(w.image, Jp2Container::kFile, w.out.Fd(), w.progress, w.cancel);
       }},
      {"JPEG 2000 code stream",
       {"j2k", "jpc", "j2c"},
       {},
       LooksLikeJ2kCodeStream,
       [](const ReadRequest& r) { return DecodeJp2(r.bytes, Jp2Container::kCodeStream, r.what); },
       [](const WriteRequest& w) {
         EncodeJp2(w.image, Jp2Container::kCodeStream, w.out.Fd(), w.progress, w.cancel);
       }},
      // Tried before PCX, whose signature is loose: a DICOM file's first 128 bytes are free.
      MagickFormat("DICOM", {"dcm", "dic", "dicom"}, "DCM", false),
      MagickFormat("PCX", {"pcx"}, "PCX", true),
      MagickFormat("Multipage PCX", {"dcx"}, "DCX", true),
      MagickFormat("GIF", {"gif"}, "GIF", true),
      // Fax and G3 names get the same colour TIFF: every TIFF reader opens it, whereas a true
      // bilevel fax would throw away all but black and white.
      {"TIFF",
       {"tif", "tiff", "fax", "g3f", "g3n", "xif"},
       {"tif", "tiff", "fax", "g3f", "g3n"},
       LooksLikeTiff,
       [](const ReadRequest& r) { return DecodeTiff(r.bytes, r.what, r.progress); },
       [](const WriteRequest& w) {
         EncodeTiff(w.image, w.out.Fd(), w.out.Target().string(), w.progress, w.cancel, w.dpi);
       }},
      {"PNG",
       {"png"},
       {},
       LooksLikePng,
       [](const ReadRequest& r) { return DecodePng(r.bytes, r.what); },
       [](const WriteRequest& w) {
         EncodePng(w.image, w.out.Fd(), w.out.Target(), w.progress, w.cancel, w.dpi);
       }},
      {"Windows bitmap",
       {"bmp", "dib", "rle"},
       {},
       MagickSignature("BMP"),
       [](const ReadRequest& r) {
         // A .dib is either a whole bitmap file or the bare bitmap without its "BM" header.
         const bool headerless = r.extension == "dib" && !MagickRecognises("BMP", r.bytes);
         // The signature is tested only for the dib extension; a file with any other extension
         // goes to the BMP coder, whatever its first bytes are.
         return DecodeWithMagick(r.bytes, headerless ? "DIB" : "BMP", r.what);
       },
       BitmapWriter(BitmapFormat::kBmp)},
      {"Targa",
       {"tga", "targa", "vda", "icb", "vst", "pix"},
       {"tga", "targa", "vda", "icb", "vst", "win"},
       {},
       MagickReader("TGA"),
       BitmapWriter(BitmapFormat::kTga)},
      {"Portable pixmap, graymap, bitmap",
       {"pxm", "ppm", "pgm", "pbm"},
       {},
       MagickSignature("PNM"),
       MagickReader("PNM"),
       {}},
      {"Portable pixmap", {"ppm", "pxm"}, {}, {}, {}, BitmapWriter(BitmapFormat::kPpm)},
      {"Portable graymap", {"pgm"}, {}, {}, {}, BitmapWriter(BitmapFormat::kPgm)},
      {"Portable bitmap", {"pbm"}, {}, {}, {}, BitmapWriter(BitmapFormat::kPbm)},
      // Larger pictures are scaled down to fit the 256 x 256 an icon can hold.
      MagickFormat("Windows icon", {"ico"}, "ICO", true),
      MagickFormat("Windows cursor", {"cur"}, "CUR", false),
      {"Wireless bitmap",
       {"wbmp"},
       {},
       {},
       MagickReader("WBMP"),
       BitmapWriter(BitmapFormat::kWbmp)},
      MagickFormat("Windows metafile", {"wmf"}, "WMF", false),
      {"Camera raw",
       {"crw", "cr2", "nef", "raw", "pef", "raf", "x3f", "bay", "orf", "srf", "mrw", "dcr", "sr2"},
       {},
       {},
       [](const ReadRequest& r) { return DecodeCameraRaw(r.bytes, r.what); },
       {}},
      {"PostScript",
       {"ps"},
       {},
       {},
       {},
       [](const WriteRequest& w) {
         // PostScript and its encapsulated form share one encoder, told apart by the flag after
         // the quality.
         w.out.Write(EncodePostScript(w.image, w.quality, false, w.progress, w.cancel));
       },
       true},
      {"Encapsulated PostScript",
       {"eps"},
       {},
       {},
       {},
       [](const WriteRequest& w) {
         w.out.Write(EncodePostScript(w.image, w.quality, true, w.progress, w.cancel));
       },
       true},
      {"PDF",
       {"pdf"},
       {},
       {},
       {},
       [](const WriteRequest& w) {
         w.out.Write(EncodePdf(w.image, w.quality, w.progress, w.cancel));
       },
       true},
      {"WebP",
       {"webp"},
       {},
       LooksLikeWebp,
       [](const ReadRequest& r) { return DecodeWebp(r.bytes, r.what); },
       [](const WriteRequest& w) {
         w.out.Write(EncodeWebp(w.image, w.quality, w.progress, w.cancel));
       },
       true},
      {"AVIF",
       {"avif"},
       {},
       LooksLikeAvif,
       [](const ReadRequest& r) { return DecodeHeif(r.bytes, r.what); },
       [](const WriteRequest& w) {
         // AVIF and HEIF share one encoder and one decoder; writing differs only in the
         // compression asked for, and reading in the signature that leads here.
         EncodeHeif(w.image, HeifCompression::kAv1, w.quality, BlocksToWrite(w), w.out, w.progress,
                    w.cancel);
       },
       true},
      {"HEIF",
       {"heic", "heif", "hif"},
       {},
       LooksLikeHeic,
       [](const ReadRequest& r) { return DecodeHeif(r.bytes, r.what); },
       [](const WriteRequest& w) {
         EncodeHeif(w.image, HeifCompression::kHevc, w.quality, BlocksToWrite(w), w.out, w.progress,
                    w.cancel);
       },
       true},
      {"JPEG XL",
       {"jxl"},
       {},
       LooksLikeJxl,
       [](const ReadRequest& r) { return DecodeJxl(r.bytes, r.what); },
       [](const WriteRequest& w) {
         w.out.Write(EncodeJxl(w.image, w.quality, BlocksToWrite(w), w.progress, w.cancel));
       },
       true},
      {"Photoshop",
       {"psd"},
       {},
       MagickSignature("PSD"),
       MagickReader("PSD"),
       BitmapWriter(BitmapFormat::kPsd)},
  };
  return codecs;
}

// The comparison is exact, so the extension must come in lower case and without its dot, as the
// table spells it.
bool Lists(const std::vector<std::string>& extensions, const std::string& extension) {
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace

// Built on the first call, once even if several threads make it, and never changed afterwards. The
// pointers the lookups return therefore stay valid and must not be freed.
const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = MakeCodecs();
  return codecs;
}

// Returns null when no reader lists the extension, as for pdf, whose entry can only write. For ppm
// it finds the combined pixmap entry, since the separate one has no reader.
const Codec* ReaderForExtension(const std::string& lower_extension) {
  for (const Codec& codec : Codecs()) {
    if (codec.read && Lists(codec.extensions, lower_extension)) return &codec;
  }
  return nullptr;
}

// For pgm the combined entry is passed over for want of a writer, and the separate graymap entry
// matches, which fixes the variant written.
const Codec* WriterForExtension(const std::string& lower_extension) {
  for (const Codec& codec : Codecs()) {
    if (codec.write && Lists(codec.WriteExtensions(), lower_extension)) return &codec;
  }
  return nullptr;
}

// Targa, wireless bitmap and camera raw have no signature test, so they can be found by extension
// only. Null means that no signature matched, and a loose test belongs after the stricter ones it
// could pre-empt.
const Codec* ReaderForContent(std::span<const std::uint8_t> bytes) {
  for (const Codec& codec : Codecs()) {
    if (codec.read && codec.signature && codec.signature(bytes)) return &codec;
  }
  return nullptr;
}

}  // namespace tesserine
