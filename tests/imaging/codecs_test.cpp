#include <gtest/gtest.h>

#include "imaging/codecs/image_file.h"

namespace tesserine {
namespace {

TEST(ImageFile, JpegExtensionsAreReadAndWritten) {
  for (const char* ext : {"jpg", "jpeg", "jpe", "jif"}) {
    EXPECT_TRUE(CanReadExtension(ext)) << ext;
    EXPECT_TRUE(CanWriteExtension(ext)) << ext;
  }
}

}  // namespace
}  // namespace tesserine
