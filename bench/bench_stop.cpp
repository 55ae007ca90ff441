// Times how fast long work stops. A thread standing for the user presses the stop button beside
// the gauge part way through a job; the time runs from that press until the document is idle
// again, its picture as before. Jobs: a large same-image mosaic, the analysis of a folder of
// photos (a different-images mosaic), a filter on a large picture, and saving the picture in
// every format written (the file must then be gone, the folder as it was). Then, in a child process
// of its own, the main window is closed during a mosaic; the time runs until the process has
// ended.
//
//   bench_stop [picture.jpg] [--tiles DIR] [--runs N] [--saves EXT,EXT...|none]
//
// With BENCH_STOP_SPLIT set, each stop also tells how long the click waited for the program to
// see it and how long the job then took to return.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTest>

#include "app/gauge.h"
#include "app/main_window.h"
#include "app/program.h"
#include "imaging/cancel.h"
#include "imaging/codecs/codec_registry.h"
#include "tiles/folder_listing.h"

#include "bench_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

tesserine::ProgramOptions Options() {
  tesserine::ProgramOptions options;
  options.splash_interval_ms = 0;
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_stop: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  options.end_program = [] { QCoreApplication::exit(0); };
  return options;
}

void ShowMain(tesserine::Program& program) {
  while (!program.Main().isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!QTest::qWaitForWindowExposed(&program.Main())) std::exit(1);
}

tesserine::MosaicSettings Large(tesserine::MosaicKind kind) {
  tesserine::MosaicSettings settings;
  settings.Kind = kind;
  settings.TileCount = 200;
  settings.TileSize = 47;
  settings.RandomTilt = true;
  return settings;
}

// Runs `job` on the UI thread; once the gauge has moved `after_ms`, a thread clicks the stop
// button through the event queue, as a user's click arrives. Returns the milliseconds from the
// click being queued until the job has returned, or a negative number when the job ended first.
double StopPartWay(tesserine::Program& program, const std::function<void()>& job, int after_ms) {
  auto* stop = program.Main().findChild<QAbstractButton*>(QStringLiteral("stopButton"));
  std::atomic<bool> running{true};
  std::atomic<long long> pressed_at{0};
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    if (!running) return;
    pressed_at = Clock::now().time_since_epoch().count();
    QMetaObject::invokeMethod(
        stop, [stop] { stop->click(); }, Qt::QueuedConnection);
  });
  bool stopped = false;
  std::atomic<long long> delivered_at{0};
  const auto delivered = QObject::connect(stop, &QAbstractButton::clicked, [&] {
    delivered_at = Clock::now().time_since_epoch().count();
  });
  try {
    job();
  } catch (const tesserine::Cancelled&) {
    stopped = true;
  }
  const auto ended = Clock::now();
  QObject::disconnect(delivered);
  running = false;
  user.join();
  if (std::getenv("BENCH_STOP_SPLIT") && stopped) {
    std::fprintf(stderr, "  click reached the program after %.1f ms, job returned %.1f ms later\n",
                 (delivered_at - pressed_at) / 1e6,
                 (ended.time_since_epoch().count() - delivered_at) / 1e6);
  }
  QCoreApplication::processEvents();
  if (!stopped) return -1;
  const Clock::time_point pressed{Clock::duration{pressed_at.load()}};
  return std::chrono::duration<double, std::milli>(ended - pressed).count();
}

void Report(const char* what, std::vector<double> times) {
  std::vector<double> stopped;
  for (double t : times) {
    if (t >= 0) stopped.push_back(t);
  }
  if (stopped.empty()) {
    std::printf("%-44s the job always ended before the stop\n", what);
    return;
  }
  const Stats stats = Summarise(stopped);
  std::printf("%-44s median %6.1f ms, worst %6.1f ms (%zu stops)\n", what, stats.median,
              stats.worst, stopped.size());
}

// The child: opens the picture, starts a mosaic and closes the main window part way; prints the
// moment of the close (steady clock, nanoseconds) for the parent.
int CloseDuringMosaic(int argc, char** argv, const std::string& picture) {
  QApplication application(argc, argv);
  tesserine::Program program(Options());
  ShowMain(program);
  program.Main().OpenFile(QString::fromStdString(picture));
  QObject::connect(
      &program.Main().Progress(), &tesserine::Gauge::PositionChanged, [&](int position) {
        if (position != 2000) return;
        std::printf("%lld\n", static_cast<long long>(Clock::now().time_since_epoch().count()));
        std::fflush(stdout);
        program.Main().close();
      });
  QMetaObject::invokeMethod(
      &program.Main(),
      [&] {
        try {
          program.Doc().MakeMosaic(Large(tesserine::MosaicKind::kSameImage), program.Main().Host());
        } catch (const tesserine::Cancelled&) {
        }
      },
      Qt::QueuedConnection);
  return QApplication::exec();
}

double TimeProcessEnd(const char* self, const std::string& picture) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 1);
    close(pipe_ends[0]);
    execl(self, self, "--child-close", picture.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string out;
  char buffer[64];
  ssize_t n;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const auto ended = Clock::now();
  if (out.empty() || !WIFEXITED(status)) return -1;
  const Clock::time_point closed{Clock::duration{std::atoll(out.c_str())}};
  return std::chrono::duration<double, std::milli>(ended - closed).count();
}

// The extensions to time saving in: every format written, or those named, or none.
std::vector<std::string> SaveExtensions(const std::string& wanted) {
  std::vector<std::string> extensions;
  if (wanted == "none") return extensions;
  if (!wanted.empty()) {
    std::size_t begin = 0;
    for (std::size_t end; (end = wanted.find(',', begin)) != std::string::npos; begin = end + 1) {
      extensions.push_back(wanted.substr(begin, end - begin));
    }
    extensions.push_back(wanted.substr(begin));
    return extensions;
  }
  for (const tesserine::Codec& codec : tesserine::Codecs()) {
    if (codec.write) extensions.push_back(codec.WriteExtensions().front());
  }
  return extensions;
}

// Saves in each format, stopped part way; the folder must be left empty.
void TimeSaves(tesserine::Program& program, const std::vector<std::string>& extensions, int runs) {
  tesserine::Document& document = program.Doc();
  tesserine::ProgressHost& host = program.Main().Host();
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-stop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  const std::filesystem::path folder = pattern;
  for (const std::string& extension : extensions) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const std::filesystem::path target = folder / ("saved." + extension);
      times.push_back(StopPartWay(
          program, [&] { document.Save(target, host); }, 10 + 9 * run));
      const bool stopped = times.back() >= 0;
      if (stopped && !std::filesystem::is_empty(folder)) {
        std::fprintf(stderr, "bench_stop: a stopped save left a file in %s\n", folder.c_str());
        std::exit(1);
      }
      std::filesystem::remove(target);
    }
    Report(("stop while saving ." + extension + ":").c_str(), times);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string picture = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
  std::string tiles;
  std::string saves;
  int runs = 7;
  if (argc == 3 && std::strcmp(argv[1], "--child-close") == 0) {
    return CloseDuringMosaic(argc, argv, argv[2]);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--tiles") == 0 && i + 1 < argc) {
      tiles = argv[++i];
    } else if (std::strcmp(argv[i], "--saves") == 0 && i + 1 < argc) {
      saves = argv[++i];
    } else {
      picture = argv[i];
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  {
    QApplication application(argc, argv);
    tesserine::Program program(Options());
    ShowMain(program);
    program.Main().OpenFile(QString::fromStdString(picture));
    tesserine::Document& document = program.Doc();
    tesserine::ProgressHost& host = program.Main().Host();
    std::printf("%s, %d x %d\n", picture.c_str(), document.PictureWidth(),
                document.PictureHeight());

    std::vector<double> mosaic, analysis, filter;
    for (int run = 0; run < runs; ++run) {
      // Part way at different moments, so the press falls anywhere in a row.
      const int after = 300 + 37 * run;
      mosaic.push_back(StopPartWay(
          program, [&] { document.MakeMosaic(Large(tesserine::MosaicKind::kSameImage), host); },
          after));
      if (!tiles.empty()) {
        analysis.push_back(StopPartWay(
            program,
            [&] {
              document.Library().Clear();
              for (tesserine::ListedFile& file : tesserine::ListImageFiles(tiles)) {
                document.Library().AddFile(std::move(file.path), std::move(file.name));
              }
              document.MakeMosaic(Large(tesserine::MosaicKind::kDifferentImages), host);
            },
            40 + 13 * run));
      }
      filter.push_back(StopPartWay(
          program, [&] { document.ApplyFilter(tesserine::FilterKind::kSharpen, host); },
          20 + 7 * run));
      if (document.CanUndo()) {
        std::fprintf(stderr, "bench_stop: a stopped job was recorded in the history\n");
        return 1;
      }
    }
    Report("stop during a same-image mosaic:", mosaic);
    if (!tiles.empty()) Report("stop during the analysis of the tiles:", analysis);
    Report("stop during a filter (sharpen):", filter);
    TimeSaves(program, SaveExtensions(saves), runs);
  }

  std::vector<double> ends;
  for (int run = 0; run < runs; ++run) ends.push_back(TimeProcessEnd(argv[0], picture));
  Report("process end after closing during a mosaic:", ends);
  return 0;
}
