// Saving a JPEG: the metadata goes into the headers before the file is written, with the same
// bytes as when it is added to the written file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_and_warnings.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/read_warning.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Saves gradient pictures as JPEG along two routes and compares the resulting files byte for byte.
// The fixture makes its metadata sample by setting tags on a small saved picture with Exiv2 and
// reading them back. One test sets metadata handed to WriteImageFile against metadata embedded in
// a file already on disk; the other sets strips encoded beforehand against a plain save. Every
// file goes into the fixture's folder_, and Bytes loads each one whole for the comparison.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
  const FileBytes file = ReadWholeFile(path, 1 << 26);
  return {file.Span().begin(), file.Span().end()};
}

class JpegSaveTest : public FolderAndWarningsTest {
 protected:
  JpegSaveTest() : FolderAndWarningsTest("tesserine-jpeg-save") {}

  // What a phone photo keeps: EXIF, XMP and IPTC.
  KeptMetadata PhotoMetadata() {
    const fs::path photo = folder_ / "photo.jpg";
    EXPECT_TRUE(WriteImageFile(testing_images::Gradient(32, 24).View(), photo));
    auto image = Exiv2::ImageFactory::open(photo.string());
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = "Phonemaker";
    image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:07:14 10:30:00";
    image->xmpData()["Xmp.dc.title"] = "Plage";
    image->iptcData()["Iptc.Application2.City"] = "Biarritz";
    // The assignments above change only Exiv2's copy in memory; without this call the file read on
    // the next line would lack these tags.
    image->writeMetadata();
    return ReadKeptMetadata(Bytes(photo));
  }
};

TEST_F(JpegSaveTest, MetadataInTheHeadersEqualsMetadataAddedToTheWrittenFile) {
  const KeptMetadata photo = PhotoMetadata();
  // A kind of metadata that came back empty would let the comparisons below pass without testing
  // it.
  ASSERT_FALSE(photo.exif.empty());
  ASSERT_FALSE(photo.xmp.empty());
  ASSERT_FALSE(photo.iptc.empty());
  // One piece, then strips with a partial last one.
  for (const auto& [width, height] : {std::pair{300, 200}, std::pair{1283, 1029}}) {
    for (const KeptMetadata& metadata : {photo, KeptMetadata{}}) {
      SCOPED_TRACE(std::to_string(width) + (metadata.Empty() ? " no metadata" : " photo's"));
      const Image picture = testing_images::Gradient(width, height);
      const fs::path written = folder_ / "written.jpg";
      ASSERT_TRUE(
          WriteImageFile(picture.View(), written, {.jpeg_quality = 85, .metadata = &metadata}));

      const fs::path added = folder_ / "added.jpg";
      // Each pass reuses this name, so without O_TRUNC the tail of a longer earlier file would
      // stay behind the new bytes.
      const int fd = ::open(added.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      WriteAll(fd, EncodeJpegStrips(picture.View(), 85), added);
      EmbedMetadata(fd, added, metadata);
      ::close(fd);

      const std::vector<std::uint8_t> expected = Bytes(added);
      // Two empty files would also compare equal, hence a floor on the size: 300 by 200 must give
      // more than 600 bytes.
      ASSERT_GT(expected.size(), static_cast<std::size_t>(width) * height / 100);
      EXPECT_EQ(Bytes(written), expected);
    }
  }
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(JpegSaveTest, StripsEncodedBeforeAreWrittenAsTheyAre) {
  const Image picture = testing_images::Gradient(1283, 1029);
  const fs::path plain = folder_ / "plain.jpg";
  ASSERT_TRUE(WriteImageFile(picture.View(), plain, {.jpeg_quality = 80}));
  // Encoded at quality 80, the same as the plain save, so these strips can stand in for a fresh
  // encode.
  const JpegStripPieces strips = EncodeJpegStripPieces(picture.View(), 80);
  const fs::path ahead = folder_ / "ahead.jpg";
  ASSERT_TRUE(WriteImageFile(picture.View(), ahead, {.jpeg_quality = 80, .encoded_jpeg = &strips}));
  EXPECT_EQ(Bytes(ahead), Bytes(plain));
  // Strips of another quality are not the file asked for: the picture is encoded again.
  const fs::path other = folder_ / "other.jpg";
  ASSERT_TRUE(WriteImageFile(picture.View(), other, {.jpeg_quality = 92, .encoded_jpeg = &strips}));
  EXPECT_EQ(Bytes(other), EncodeJpegStrips(picture.View(), 92));
}

}  // namespace
}  // namespace tesserine
