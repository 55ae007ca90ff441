// The command line under hostile conditions: a FIFO as input, signals and a file-size limit during
// a save, a decoder that prints, and a file of many frames. Each run is a real process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_reader.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
const fs::path kData = TESSERINE_TEST_DATA;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Finished {
  int status = 0;           // as wait4 gives it
  long peak_kilobytes = 0;  // the child's largest resident size
};

// A running tesserine-cli with its output and errors in files.
class Child {
 public:
  // With an address-space limit, the child runs on four workers with two malloc arenas, so that
  // the limit bounds what it allocates rather than the address space its threads reserve.
  Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
        rlim_t file_size_limit = RLIM_INFINITY, rlim_t address_space_limit = RLIM_INFINITY) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(err_fd, STDERR_FILENO);
      if (file_size_limit != RLIM_INFINITY) {
        const rlimit limit{file_size_limit, file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (address_space_limit != RLIM_INFINITY) {
        ::setenv("TESSERINE_THREADS", "4", 1);
        ::setenv("MALLOC_ARENA_MAX", "2", 1);
        const rlimit limit{address_space_limit, address_space_limit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      std::vector<char*> argv;
      static char program[] = TESSERINE_CLI_PATH;
      argv.push_back(program);
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
  }
  pid_t Pid() const { return pid_; }
  // Waits at most `limit`, then kills it (a hang shows as SIGKILL).
  Finished Wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    Finished done;
    rusage usage{};
    for (;;) {
      const pid_t r = ::wait4(pid_, &done.status, WNOHANG, &usage);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::wait4(pid_, &done.status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.peak_kilobytes = usage.ru_maxrss;
    return done;
  }

 private:
  pid_t pid_ = -1;
};

class BoundedCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tesserine-bounded-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    out_ = dir_ / "stdout.txt";
    err_ = dir_ / "stderr.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Work(const std::string& name) const { return dir_ / "work" / name; }
  std::set<std::string> WorkEntries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "work")) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // Whether a temporary file (or folder) of an output being written shows in the work folder
  // within two minutes: the moment to stop the program in the middle of its writing.
  bool TemporaryFileAppears() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
      for (const std::string& name : WorkEntries()) {
        if (name.rfind(".tesserine-", 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text(err_));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  fs::path dir_;
  fs::path out_, err_;
};

TEST_F(BoundedCliTest, AFifoAsInputIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Work("pipe.png").c_str(), 0600), 0);
  Child child({"filter", "gamma", Work("pipe.png").string(), Work("out.png").string()}, out_, err_);
  const Finished done = child.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(WIFEXITED(done.status)) << "still blocked after 20 s";
  EXPECT_EQ(WEXITSTATUS(done.status), 1);
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("pipe.png: it is a named pipe"), std::string::npos) << lines[0];
  EXPECT_EQ(WorkEntries(), std::set<std::string>{"pipe.png"});
}

// Signals during a save: the temporary file goes, the existing output stays as it was, and the
// status tells which signal ended the program.
class SignalDuringSaveTest : public BoundedCliTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringSaveTest, LeavesTheFolderAsItWas) {
  const int signal_number = GetParam();
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(160, 120).View(), Work("in.png")));
  { std::ofstream(Work("out.png")) << "the previous picture"; }
  // 8000 x 6000 pixels: a save long enough to be caught in the middle.
  Child child({"mosaic", Work("in.png").string(), Work("out.png").string(), "--count", "200",
               "--size", "40", "--quiet"},
              out_, err_);
  ASSERT_TRUE(TemporaryFileAppears()) << "no temporary file appeared";
  ::kill(child.Pid(), signal_number);
  const Finished done = child.Wait();
  ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
  EXPECT_EQ(WEXITSTATUS(done.status), 128 + signal_number);
  EXPECT_EQ(WorkEntries(), (std::set<std::string>{"in.png", "out.png"}));
  EXPECT_EQ(Text(Work("out.png")), "the previous picture");
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalDuringSaveTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// Past a file-size limit the save fails like a full disk, rather than the process being killed
// with the temporary file left at the limit's size.
TEST_F(BoundedCliTest, AFileSizeLimitIsAFullDisk) {
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(160, 120).View(), Work("in.png")));
  Child child({"filter", "gamma", Work("in.png").string(), Work("out.bmp").string()}, out_, err_,
              20000);
  const Finished done = child.Wait();
  ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
  EXPECT_EQ(WEXITSTATUS(done.status), 1);
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "tesserine-cli: cannot write " + Work("out.bmp").string() +
                          ": the file would exceed the size allowed here");
  EXPECT_EQ(WorkEntries(), std::set<std::string>{"in.png"});
}

// libwmf prints on standard output and error when a metafile's record is out of bounds; none of
// it may reach ours, and the one error line names the file once.
TEST_F(BoundedCliTest, ANoisyDecoderPrintsNothing) {
  std::string wmf = Text(kData / "red_rectangle.wmf");
  ASSERT_GT(wmf.size(), 44u);
  const char huge[4] = {0, static_cast<char>(0xFF), static_cast<char>(0xFF), 0x7F};
  wmf.replace(40, 4, huge, 4);  // the first record's size, past the end of the file
  { std::ofstream(Work("noisy.wmf"), std::ios::binary) << wmf; }
  Child child({"filter", "gamma", Work("noisy.wmf").string(), Work("out.png").string()}, out_,
              err_);
  const Finished done = child.Wait();
  ASSERT_TRUE(WIFEXITED(done.status));
  EXPECT_EQ(WEXITSTATUS(done.status), 1);
  EXPECT_EQ(Text(out_), "");
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u) << Text(err_);
  const std::string name = Work("noisy.wmf").string();
  const auto first = lines[0].find(name);
  ASSERT_NE(first, std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(name, first + 1), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("record size"), std::string::npos) << "the library's reason is kept";
}

// Only the first frame is read: 200,000 one-pixel frames cost no more than one (reading them all
// took gigabytes).
TEST_F(BoundedCliTest, ManyFramesCostNoMoreThanTheFirst) {
  {
    std::ofstream pgm(Work("frames.pgm"), std::ios::binary);
    for (int i = 0; i < 200000; ++i) pgm.write("P5\n1 1\n255\n\x80", 12);
  }
  Child child({"filter", "gamma", Work("frames.pgm").string(), Work("out.png").string()}, out_,
              err_);
  const Finished done = child.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
  EXPECT_EQ(WEXITSTATUS(done.status), 0) << Text(err_);
  EXPECT_LT(done.peak_kilobytes, 400 * 1024) << "peak resident size in KB";
  const std::optional<Image> out = ReadImageFile(Work("out.png"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Width(), 1);
  EXPECT_EQ(out->Height(), 1);
}

// A poster is rendered band by band into its file: a 20000 x 15000 poster, whose picture would
// take 900 MB, is made within an address space of 640 MB, and its file holds the whole pyramid.
TEST_F(BoundedCliTest, APosterIsWrittenInMemoryThatDoesNotFollowItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory takes more address space than the limit";
#endif
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(400, 300).View(), Work("in.png")));
  Child child({"mosaic", Work("in.png").string(), Work("poster.tif").string(), "--count", "500",
               "--size", "40", "--random-tilt", "--quiet"},
              out_, err_, RLIM_INFINITY, rlim_t{640} << 20);
  const Finished done = child.Wait();
  ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
  ASSERT_EQ(WEXITSTATUS(done.status), 0) << Text(err_);
  EXPECT_LT(done.peak_kilobytes, 400 * 1024) << "peak resident size in KB";
  const std::unique_ptr<PosterReader> poster = OpenPosterReader(Work("poster.tif"));
  EXPECT_GE(poster->LevelWidth(0), 20000);
  EXPECT_GE(poster->LevelHeight(0), 15000);
  EXPECT_EQ(poster->Levels(), 8) << "halved down to a level that fits one tile";
  // Its facts on paper, and nothing else, on stderr.
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_EQ(lines.size(), 1u) << Text(err_);
  EXPECT_EQ(
      lines[0].rfind("tesserine-cli: mosaic: 20000 x 15000 px, 169.3 x 127.0 cm at 300 dpi", 0), 0u)
      << lines[0];
}

// A signal or a full disk during a poster leaves nothing of it (a file, or a Deep Zoom export's
// folder) and the older output whole.
class PosterFailureTest : public BoundedCliTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(PosterFailureTest, LeavesTheFolderAsItWas) {
  const std::string output = GetParam();
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(160, 120).View(), Work("in.png")));
  { std::ofstream(Work(output)) << "the previous poster"; }
  const std::vector<std::string> args = {
      "mosaic", Work("in.png").string(), Work(output).string(), "--count", "600", "--size", "40",
      "--quiet"};
  {
    SCOPED_TRACE("stopped by SIGTERM");
    Child child(args, out_, err_);
    ASSERT_TRUE(TemporaryFileAppears()) << "no temporary file appeared";
    ::kill(child.Pid(), SIGTERM);
    const Finished done = child.Wait();
    ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
    EXPECT_EQ(WEXITSTATUS(done.status), 128 + SIGTERM);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"in.png", output}));
    EXPECT_EQ(Text(Work(output)), "the previous poster");
  }
  {
    SCOPED_TRACE("a file-size limit");
    // Past the first tiles of a Deep Zoom export, which are files of their own, or part way
    // through a TIFF.
    Child child(args, out_, err_, output == "poster.dzi" ? 4 << 10 : 4 << 20);
    const Finished done = child.Wait();
    ASSERT_TRUE(WIFEXITED(done.status)) << "ended by signal " << WTERMSIG(done.status);
    EXPECT_EQ(WEXITSTATUS(done.status), 1);
    const std::vector<std::string> lines = ErrorLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("the file would exceed the size allowed here"), std::string::npos)
        << lines.back();
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"in.png", output}));
    EXPECT_EQ(Text(Work(output)), "the previous poster");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PosterFailureTest, ::testing::Values("poster.tif", "poster.dzi"),
                         [](const auto& test) {
                           return std::string(test.param).substr(std::string("poster.").size());
                         });

}  // namespace
}  // namespace tesserine
