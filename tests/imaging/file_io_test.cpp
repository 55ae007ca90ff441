// The file-I/O unit and the codec registry: special files refused at once, long names, the full
// disk worded once, one-strip TIFFs, and every table read from the registry.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "file_faults.h"
#include "imaging/cancel.h"
#include "imaging/codecs/codec_registry.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing_images::Gradient;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tesserine-file-io-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A FIFO with no writer blocks a plain open() for ever; a device or a socket is no picture. Each
// is refused at once, by what the name leads to, with the file named.
TEST_F(FileIoTest, SpecialFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.png");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "socket.png").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/zero", dir_ / "device.png");
  fs::create_symlink(dir_ / "pipe.png", dir_ / "link-to-pipe.png");

  const std::pair<const char*, const char*> cases[] = {
      {"pipe.png", "named pipe"}, {"folder.png", "folder"},           {"socket.png", "socket"},
      {"device.png", "device"},   {"link-to-pipe.png", "named pipe"},
  };
  for (const auto& [name, kind] : cases) {
    const fs::path path = dir_ / name;
    try {
      ReadImageFile(path);
      ADD_FAILURE() << name << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kNotRegularFile) << name;
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(kind), std::string::npos) << e.what();
    }
  }
  ::close(server);

  // A link to a regular file is a picture like any other.
  ASSERT_TRUE(WriteImageFile(Gradient(5, 4).View(), dir_ / "real.png"));
  fs::create_symlink(dir_ / "real.png", dir_ / "link.png");
  const std::optional<Image> linked = ReadImageFile(dir_ / "link.png");
  ASSERT_TRUE(linked);
  EXPECT_EQ(*linked, Gradient(5, 4));
}

// A dropped temporary folder goes with everything in it, at once or, for a program that must
// not wait on the disk, on the pool by the time it finishes its removals.
TEST_F(FileIoTest, ADroppedTemporaryFolderGoesWithItsFiles) {
  struct Restore {
    ~Restore() { RemoveTemporaryFoldersInBackground(false); }
  } restore;
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "on the pool" : "at once");
    RemoveTemporaryFoldersInBackground(background);
    {
      const TemporaryFolder folder(dir_, dir_ / "export.dzi");
      fs::create_directories(folder.Path() / "export_files" / "12");
      for (int i = 0; i < 300; ++i) {
        std::ofstream(folder.Path() / "export_files" / "12" / (std::to_string(i) + ".jpeg")) << i;
      }
      EXPECT_EQ(Entries().size(), 1u);
    }
    FinishTemporaryFolderRemovals();
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(FileIoTest, AnOutputNameAsLongAsTheSystemAllowsIsWritten) {
  const std::string name = std::string(251, 'n') + ".png";  // 255 bytes, the longest name
  ASSERT_EQ(name.size(), 255u);
  const Image picture = Gradient(30, 20);
  ASSERT_TRUE(WriteImageFile(picture.View(), dir_ / name));
  const std::optional<Image> back = ReadImageFile(dir_ / name);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, picture);
  EXPECT_EQ(Entries(), std::set<std::string>{name});
}

// A file-size limit fails the write as a full disk would: one message naming the file once, the
// old file untouched, no temporary file left.
TEST_F(FileIoTest, AFullDiskIsWordedOnceAndLeavesTheOldFile) {
  // Writers that hand whole buffers to the file, that write piece by piece, and through libtiff.
  for (const char* name : {"picture.bmp", "picture.png", "picture.tif"}) {
    const fs::path target = dir_ / name;
    ASSERT_TRUE(WriteImageFile(Gradient(10, 10).View(), target));
    const std::vector<std::uint8_t> before = Bytes(target);
    {
      DiskFull full(before.size() + 2048);
      try {
        WriteImageFile(Gradient(400, 300).View(), target);
        ADD_FAILURE() << name << " written past the limit";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::kDiskFull) << e.what();
        const std::string message = e.what();
        const auto first = message.find(target.string());
        ASSERT_NE(first, std::string::npos) << message;
        EXPECT_EQ(message.find(target.string(), first + 1), std::string::npos) << message;
      }
    }
    EXPECT_EQ(Bytes(target), before) << name;
    EXPECT_EQ(Entries(), std::set<std::string>{name});
    fs::remove(target);
  }
}

// A grey deflate TIFF whose pixels are all in one strip, as some scanners write them.
std::vector<std::uint8_t> OneStripTiff(const Image& picture, std::size_t keep_compressed) {
  const int w = picture.Width(), h = picture.Height();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * w * 3, picture.Row(y),
                static_cast<std::size_t>(w) * 3);
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(size);
  compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(std::min<std::size_t>(size, keep_compressed));

  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  struct Entry {
    unsigned tag, type;
    std::uint32_t value;
  };
  constexpr std::uint32_t kBitsOffset = 8 + 2 + 10 * 12 + 4;
  const std::uint32_t data_offset = kBitsOffset + 6;
  const Entry entries[] = {{256, 4, static_cast<std::uint32_t>(w)},
                           {257, 4, static_cast<std::uint32_t>(h)},
                           {258, 3, kBitsOffset},
                           {259, 3, 8},  // deflate
                           {262, 3, 2},  // RGB
                           {273, 4, data_offset},
                           {277, 3, 3},
                           {278, 4, static_cast<std::uint32_t>(h)},  // one strip
                           {279, 4, static_cast<std::uint32_t>(packed.size())},
                           {284, 3, 1}};
  put16(10);
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.tag == 258 ? 3 : 1);
    if (e.type == 3 && e.tag != 258) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  put16(8), put16(8), put16(8);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// Pictures in one long strip are read row after row; the rows must come out as written (the
// linear time is shown by bench/hostile-inputs and the note's figures, not here).
TEST_F(FileIoTest, OneStripTiffReadsWhole) {
  // Past the 4-megapixel band that other TIFFs are read in, so the strip outlasts a band.
  const Image picture = Gradient(2600, 1700);
  const std::vector<std::uint8_t> whole = OneStripTiff(picture, ~std::size_t{0});
  std::ofstream(dir_ / "one.tif", std::ios::binary)
      .write(reinterpret_cast<const char*>(whole.data()),
             static_cast<std::streamsize>(whole.size()));
  const std::optional<Image> back = ReadImageFile(dir_ / "one.tif");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, picture);

  // Cut after a few rows' worth of data: an error, naming the file.
  const std::vector<std::uint8_t> cut = OneStripTiff(picture, 300);
  std::ofstream(dir_ / "cut.tif", std::ios::binary)
      .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  try {
    ReadImageFile(dir_ / "cut.tif");
    ADD_FAILURE() << "a cut strip was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCorruptFile) << e.what();
    EXPECT_NE(std::string(e.what()).find("cut.tif"), std::string::npos) << e.what();
  }
}

// Every table comes from the registry: each extension leads to one reader and one writer, the
// lists follow the registry's order, and what a writer writes is recognised by its content.
TEST_F(FileIoTest, TheRegistryDrivesTheTablesAndTheSniffer) {
  std::set<std::string> read_extensions, write_extensions;
  std::vector<std::string> readable_names, writable_names;
  for (const Codec& codec : Codecs()) {
    ASSERT_FALSE(codec.extensions.empty()) << codec.name;
    for (const std::string& extension : codec.extensions) {
      EXPECT_EQ(extension, LowerExtension("x." + extension)) << "not lower case: " << extension;
    }
    if (codec.read) {
      readable_names.push_back(codec.name);
      for (const std::string& extension : codec.extensions) {
        EXPECT_TRUE(read_extensions.insert(extension).second) << "read twice: " << extension;
        EXPECT_EQ(ReaderForExtension(extension), &codec) << extension;
      }
    }
    if (codec.write) {
      writable_names.push_back(codec.name);
      for (const std::string& extension : codec.WriteExtensions()) {
        EXPECT_TRUE(write_extensions.insert(extension).second) << "written twice: " << extension;
        EXPECT_EQ(WriterForExtension(extension), &codec) << extension;
      }
    }
    // A format that is both written and recognised by content must recognise its own files.
    if (codec.write && codec.read && codec.signature) {
      const std::string name = "sniffed." + codec.WriteExtensions().front();
      ASSERT_TRUE(WriteImageFile(Gradient(24, 16).View(), dir_ / name));
      const std::vector<std::uint8_t> bytes = Bytes(dir_ / name);
      const Codec* found = ReaderForContent(bytes);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->name, codec.name) << name;
    }
  }
  std::vector<std::string> listed;
  for (const FileFormat& format : ReadableFormats()) listed.push_back(format.name);
  EXPECT_EQ(listed, readable_names);
  listed.clear();
  for (const FileFormat& format : WritableFormats()) listed.push_back(format.name);
  EXPECT_EQ(listed, writable_names);
  EXPECT_TRUE(read_extensions.count("jpeg") && read_extensions.count("tiff"));
  EXPECT_TRUE(WriterForExtension("ppm") && ReaderForExtension("ppm"));
  EXPECT_NE(WriterForExtension("ppm"), ReaderForExtension("ppm")) << "PNM is read by one codec";
}

// Every writer reports as it goes, which is where a host lets its stop button run, and stops there
// when asked: the outcome is Cancelled, no temporary file stays and the file already at the
// destination is left whole. Reports after the stop are counted to tell a writer that stops
// part way from one that runs to its end and is only refused the rename.
TEST_F(FileIoTest, EveryWriterStopsPartWayAndLeavesTheOldFile) {
  // Nine JPEG 2000 tiles, three pieces of PNG, several bands of the bitmap writers.
  const Image picture = Gradient(1100, 1300);
  const std::string old_content = "the file as it was before";
  for (const Codec& codec : Codecs()) {
    if (!codec.write) continue;
    const std::string name = "out." + codec.WriteExtensions().front();
    SCOPED_TRACE(name);
    const fs::path target = dir_ / name;
    CancelToken token;
    WriteOptions options;
    options.cancel = &token;
    int whole_reports = 0;
    ASSERT_TRUE(WriteImageFile(picture.View(), target, options, [&](int) { ++whole_reports; }));
    EXPECT_GE(whole_reports, 3) << "the writer reports before it ends";

    // Stopped at its first report, and a few reports in (the encoders that report without a
    // measure of the work done do so as time passes, so a whole write only bounds that).
    for (const int stop_at : {1, std::min(3, whole_reports - 2)}) {
      SCOPED_TRACE("stopped at report " + std::to_string(stop_at));
      { std::ofstream(target, std::ios::binary | std::ios::trunc) << old_content; }
      int reports = 0;
      int reports_after_stop = -1;
      const auto stop_part_way = [&](int) {
        if (++reports == stop_at) {
          token.Cancel();
          reports_after_stop = 0;
        } else if (token.IsCancelled()) {
          ++reports_after_stop;
        }
      };
      EXPECT_THROW(WriteImageFile(picture.View(), target, options, stop_part_way), Cancelled);
      token.Reset();
      EXPECT_GE(reports_after_stop, 0) << "stopped where it was asked to";
      EXPECT_LT(reports_after_stop * 2, whole_reports - stop_at) << "stopped part way";
      const std::vector<std::uint8_t> bytes = Bytes(target);
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == old_content) << "the old file changed";
      EXPECT_EQ(Entries(), std::set<std::string>{name}) << "no temporary file left";
    }
    fs::remove(target);
  }
}

}  // namespace
}  // namespace tesserine
