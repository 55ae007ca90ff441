// Times the desktop program around a poster of 100,000 pixels (on Qt's offscreen platform): a
// same-image poster (count 2500, size 40 by default) written as a pyramidal TIFF with the main
// window's host, as "Créer le poster" writes it, then shown by the main window as after that
// button. It tells:
// - how long the event loop waited at most while the poster was written (a timer ticking every
//   5 ms inside the job: the windows repaint and the stop button is seen at those moments);
// - from the last band rendered, and from the job's return, until the view has painted the
//   poster's reduced copy;
// - zoomed to 100 % at the poster's middle, until the view has drawn it all from the file;
// - the stop button clicked by a thread part way through a poster, several times at different
//   moments: from the click until the job has returned, no file left in the folder.
//
//   bench_poster_view [picture] [--folder DIR] [--count N] [--size PX] [--stops N]
//                     [--extension tif|dzi|jpg|png] [--screenshots DIR]
//
// With --screenshots, the main window is saved as DIR/poster-fitted.png and DIR/poster-100.png.
//
// The poster (several GB at 100,000 pixels) is written to DIR (the system's temporary folder by
// default) and removed at the end.
#include <sys/resource.h>

#include <algorithm>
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
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/gauge.h"
#include "app/main_window.h"
#include "app/picture_view.h"
#include "app/program.h"
#include "imaging/cancel.h"
#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"

#include "bench_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Run {
  tesserine::Document::PosterMade made;
  bool stopped = false;
  double longest_wait_ms = 0;  // between two turns of the event loop, the last up to the return
  double click_seen_ms = -1;   // from the stop click queued until the button saw it
  Clock::time_point last_band;
  Clock::time_point returned;
};

// Writes the poster with the main window's host, a timer measuring the event loop's waits; a
// thread clicks the stop button `stop_after_ms` after the start when that is not negative.
Run WritePoster(tesserine::Program& program, const tesserine::MosaicSettings& settings,
                const std::filesystem::path& path, int stop_after_ms, double& stop_ms) {
  tesserine::Document& document = program.Doc();
  tesserine::MainWindow& main = program.Main();
  tesserine::Document::PosterRequest request;
  request.options.quality = document.JpegQuality();
  request.options.viewer_folder = tesserine::DeepZoomViewerFolder();
  Run run;
  auto last_tick = Clock::now();
  QTimer ticks;
  ticks.setInterval(5);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    run.longest_wait_ms = std::max(run.longest_wait_ms, Ms(now - last_tick));
    last_tick = now;
  });
  const auto gauge =
      QObject::connect(&main.Progress(), &tesserine::Gauge::PositionChanged, [&](int position) {
        if (position > 0 && position == main.Progress().Maximum()) run.last_band = Clock::now();
      });
  auto* stop = main.findChild<QAbstractButton*>(QStringLiteral("stopButton"));
  std::atomic<bool> running{true};
  std::atomic<long long> clicked_at{0};
  std::thread user;
  if (stop_after_ms >= 0) {
    user = std::thread([&] {
      for (int waited = 0; waited < stop_after_ms && running; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!running) return;
      clicked_at = Clock::now().time_since_epoch().count();
      QMetaObject::invokeMethod(
          stop, [stop] { stop->click(); }, Qt::QueuedConnection);
    });
  }
  std::atomic<long long> seen_at{0};
  const auto seen = QObject::connect(stop, &QAbstractButton::clicked,
                                     [&] { seen_at = Clock::now().time_since_epoch().count(); });
  ticks.start();
  last_tick = Clock::now();
  try {
    run.made = document.MakePoster(settings, path, main.Host(), request);
  } catch (const tesserine::Cancelled&) {
    run.stopped = true;
  }
  run.returned = Clock::now();
  ticks.stop();
  QObject::disconnect(seen);
  // The job's end (its last band, the file's commit) up to its return counts as a wait too.
  run.longest_wait_ms = std::max(run.longest_wait_ms, Ms(run.returned - last_tick));
  running = false;
  if (user.joinable()) user.join();
  QObject::disconnect(gauge);
  stop_ms = -1;
  if (run.stopped) {
    const Clock::time_point clicked{Clock::duration(clicked_at.load())};
    stop_ms = Ms(run.returned - clicked);
    run.click_seen_ms = Ms(Clock::time_point(Clock::duration(seen_at.load())) - clicked);
  }
  return run;
}

// Waits for the view's next paint after which `done` holds.
void PaintUntil(tesserine::PictureView& view, const std::function<bool()>& done) {
  bool ready = false;
  const auto connection =
      QObject::connect(&view, &tesserine::PictureView::Painted, [&] { ready = done(); });
  view.viewport()->update();
  while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QObject::disconnect(connection);
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string picture = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::string extension = "tif";
  QString screenshots;
  int count = 2500;
  int size = 40;
  int stops = 5;
  for (int i = 1; i < argc; ++i) {
    const auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (std::strcmp(argv[i], "--folder") == 0) {
      folder = next();
    } else if (std::strcmp(argv[i], "--count") == 0) {
      count = std::atoi(next());
    } else if (std::strcmp(argv[i], "--size") == 0) {
      size = std::atoi(next());
    } else if (std::strcmp(argv[i], "--stops") == 0) {
      stops = std::max(0, std::atoi(next()));
    } else if (std::strcmp(argv[i], "--extension") == 0) {
      extension = next();
    } else if (std::strcmp(argv[i], "--screenshots") == 0) {
      screenshots = QString::fromLocal8Bit(next());
    } else {
      picture = argv[i];
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // As the desktop program does it: a stopped export's folder goes on the pool.
  tesserine::RemoveTemporaryFoldersInBackground(true);
  QApplication application(argc, argv);
  tesserine::ProgramOptions options;
  options.splash_interval_ms = 0;
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_poster_view: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  tesserine::Program program(options);
  tesserine::MainWindow& main = program.Main();
  while (!main.isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!QTest::qWaitForWindowExposed(&main)) return 1;
  main.OpenFile(QString::fromStdString(picture));
  tesserine::PictureView& view = main.View();
  tesserine::MosaicSettings settings;
  settings.Kind = tesserine::MosaicKind::kSameImage;
  settings.TileCount = count;
  settings.TileSize = size;
  const std::filesystem::path path = folder / ("bench-poster-view." + extension);
  std::printf("%s (%d x %d), %d tiles of %d px, into %s; view %d x %d, %d worker threads\n",
              picture.c_str(), program.Doc().PictureWidth(), program.Doc().PictureHeight(), count,
              size, path.c_str(), view.viewport()->width(), view.viewport()->height(),
              QThread::idealThreadCount());

  // Stopped part way, at different moments: nothing may be left behind.
  std::vector<double> stopped;
  std::vector<double> waits;
  std::vector<double> seen;
  for (int i = 0; i < stops; ++i) {
    double stop_ms = -1;
    const Run run = WritePoster(program, settings, path, 2000 + 613 * i, stop_ms);
    if (!run.stopped) {
      std::fprintf(stderr, "bench_poster_view: the poster ended before its stop\n");
      return 1;
    }
    if (std::filesystem::exists(path)) {
      std::fprintf(stderr, "bench_poster_view: a stopped poster left %s\n", path.c_str());
      return 1;
    }
    stopped.push_back(stop_ms);
    waits.push_back(run.longest_wait_ms);
    seen.push_back(run.click_seen_ms);
    QCoreApplication::processEvents();
  }
  if (!stopped.empty()) {
    const Stats stop_stats = Summarise(stopped);
    const Stats wait_stats = Summarise(waits);
    const Stats seen_stats = Summarise(seen);
    std::printf(
        "stop clicked part way: median %.1f ms, worst %.1f ms until the job returned "
        "(%zu stops, no file left)\n",
        stop_stats.median, stop_stats.worst, stopped.size());
    std::printf("  the click seen by the button after: median %.1f ms, worst %.1f ms\n",
                seen_stats.median, seen_stats.worst);
    std::printf("  longest wait of the event loop in those runs: median %.1f ms, worst %.1f ms\n",
                wait_stats.median, wait_stats.worst);
  }

  double stop_ms = 0;
  const auto started = Clock::now();
  const Run run = WritePoster(program, settings, path, -1, stop_ms);
  std::printf("poster %d x %d written in %.1f s; longest wait of the event loop %.1f ms\n",
              run.made.width, run.made.height, Ms(run.returned - started) / 1000,
              run.longest_wait_ms);
  std::printf("  from the last band to the job's return: %.1f ms\n",
              Ms(run.returned - run.last_band));
  main.ShowPoster(run.made);
  PaintUntil(view, [&] { return view.ShowsPoster(); });
  const auto shown = Clock::now();
  std::printf(
      "reduced copy (%d x %d) painted %.1f ms after the job's return, %.1f ms after the "
      "last band\n",
      run.made.reduced.Width(), run.made.reduced.Height(), Ms(shown - run.returned),
      Ms(shown - run.last_band));

  const auto screenshot = [&](const char* name) {
    if (!screenshots.isEmpty()) main.grab().save(screenshots + QLatin1Char('/') + name);
  };
  screenshot("poster-fitted.png");
  const auto zoomed = Clock::now();
  view.ZoomAbout(100, view.ViewportCentre());
  PaintUntil(view, [&] { return view.PosterSharp(); });
  std::printf("zoomed to 100 %% at the middle: drawn from the file after %.1f ms\n",
              Ms(Clock::now() - zoomed));
  screenshot("poster-100.png");
  std::printf("peak memory of the process: %ld MB\n", PeakMegabytes());
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (extension == "dzi") {
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".html"), ignored);
    std::filesystem::remove_all(folder / "bench-poster-view_files", ignored);
  }
  tesserine::FinishTemporaryFolderRemovals();
  return 0;
}
