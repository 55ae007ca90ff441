// Times the mosaic's preview in the desktop program: from a changed setting (the tile count, set
// in its box) to the preview painted over the main window's view with the new picture, through
// the real windows, for a 24-megapixel photo (6000 x 4000) with the same-image mosaic and with the
// mosaic of a folder of 500 photos (random and best-match placement). Also the first preview after
// the photo was opened (which reduces the photo once), and the longest the event loop waited
// during each change.
//
//   bench_preview [--photo PATH] [--tiles DIR] [--changes N] [--dpr D]
//
// Without --photo a 6000 x 4000 photo is made; without --tiles the photos of
// bench/corpus500/tiles are taken, or 500 small JPEGs are made when that folder is missing. Runs
// on Qt's offscreen platform with a 1920 x 1080 screen (of D device pixels a pixel, 1 by default)
// unless QT_QPA_PLATFORM says otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "app/mosaic_settings_window.h"
#include "app/picture_view.h"
#include "app/preview_maker.h"
#include "app/preview_panel.h"
#include "app/program.h"
#include "app/spin_edit.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "mosaic/tile_library.h"

#include "bench_stats.h"

namespace {

namespace fs = std::filesystem;
using tesserine::Image;

double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// A photo-like picture: broad gradients crossed by finer waves, so that no two tiles look alike.
Image MakePhoto(int width, int height) {
  Image picture(width, height);
  tesserine::ParallelFor(height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = picture.Row(y);
      for (int x = 0; x < width; ++x) {
        const int wave = ((x / 37 + y / 23) % 7) * 12;
        row[3 * x] = static_cast<std::uint8_t>(255 * x / width);
        row[3 * x + 1] = static_cast<std::uint8_t>((255 * y / height + wave) % 256);
        row[3 * x + 2] = static_cast<std::uint8_t>((x * 7 + y * 3) / 41 % 256);
      }
    }
  });
  return picture;
}

std::vector<fs::path> TilePhotos(const fs::path& folder, const fs::path& made_in) {
  std::vector<fs::path> photos;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".jpg" || extension == ".jpeg") photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  if (photos.size() > 500) photos.resize(500);
  if (!photos.empty()) return photos;
  fs::create_directories(made_in);
  for (int i = 0; i < 500; ++i) {
    Image tile(160, 120);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const bool stripe = ((i % 2 ? x : y) / (3 + i % 11)) % 2 == 0;
        tile.WritePixel(x, y,
                        stripe ? tesserine::MakeColour(static_cast<std::uint8_t>(i * 37 % 256),
                                                       static_cast<std::uint8_t>(i * 11 % 256),
                                                       static_cast<std::uint8_t>(i * 5 % 256))
                               : tesserine::MakeColour(230, 230, 220));
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "tile%03d.jpg", i);
    photos.push_back(made_in / name);
    tesserine::WriteImageFile(tile.View(), photos.back());
  }
  return photos;
}

// The event loop's waits while it runs: the longest gap between two turns of a timer that fires
// as often as it can.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, Ms(clock_));
      clock_.start();
    });
  }
  void Start() {
    longest_ = 0;
    clock_.start();
    timer_.start();
  }
  double Stop() {
    timer_.stop();
    return std::max(longest_, Ms(clock_));
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double longest_ = 0;
};

struct Figures {
  std::vector<double> repainted;
  std::vector<double> longest_wait;
};

class Bench {
 public:
  explicit Bench(tesserine::Program& program) : program_(program) {
    QObject::connect(&Panel(), &tesserine::PreviewPanel::Painted, [this] {
      if (Panel().Picture().cacheKey() != shown_) {
        shown_ = Panel().Picture().cacheKey();
        painted_ = true;
      }
    });
  }

  tesserine::PreviewPanel& Panel() { return program_.MosaicSettings().Preview()->Panel(); }

  // Runs the event loop until a preview with a new picture is painted; its milliseconds since
  // `clock` started.
  double UntilRepainted(const QElapsedTimer& clock) {
    while (!painted_) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      if (clock.elapsed() > 60000) {
        std::fprintf(stderr, "bench_preview: no preview after a minute\n");
        std::exit(1);
      }
    }
    painted_ = false;
    return Ms(clock);
  }

  // Changes the tile count `changes` times, alternating between nearby counts.
  Figures Changes(int changes) {
    auto* count = program_.MosaicSettings().findChild<tesserine::SpinEdit*>("SpinEdit1");
    Figures figures;
    LoopWatch watch;
    for (int i = 0; i < changes; ++i) {
      painted_ = false;
      QElapsedTimer clock;
      watch.Start();
      clock.start();
      count->SetValue(i % 2 == 0 ? 90 + i : 70 + i);
      figures.repainted.push_back(UntilRepainted(clock));
      figures.longest_wait.push_back(watch.Stop());
    }
    return figures;
  }

  void ChooseKind(int kind) {
    auto* list = program_.MosaicSettings().findChild<QComboBox*>("ComboBox1");
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < kind; ++i) QTest::keyClick(list, Qt::Key_Down);
  }

 private:
  tesserine::Program& program_;
  qint64 shown_ = 0;
  bool painted_ = false;
};

void Report(const char* what, const Figures& figures) {
  const Stats repainted = Summarise(figures.repainted);
  const Stats wait = Summarise(figures.longest_wait);
  std::printf(
      "%-44s median %7.1f ms  worst %7.1f ms  | event loop's longest wait: median %5.1f "
      "ms, worst %5.1f ms\n",
      what, repainted.median, repainted.worst, wait.median, wait.worst);
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  fs::path tiles = fs::path(TESSERINE_SOURCE_DIR) / "bench/corpus500/tiles";
  int changes = 15;
  double dpr = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--photo") == 0 && i + 1 < argc) {
      photo = argv[++i];
    } else if (std::strcmp(argv[i], "--tiles") == 0 && i + 1 < argc) {
      tiles = argv[++i];
    } else if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
      changes = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--dpr") == 0 && i + 1 < argc) {
      dpr = std::clamp(std::atof(argv[++i]), 1.0, 4.0);
    } else {
      std::fprintf(stderr,
                   "usage: bench_preview [--photo PATH] [--tiles DIR] [--changes N] [--dpr D]\n");
      return 2;
    }
  }
  QTemporaryDir root;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const QString config = root.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QStringLiteral(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920,
                 "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %1}]})")
                   .arg(dpr)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  }
  // What the program remembers goes to this run's folder, never the user's.
  qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toUtf8());
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("tesserine-bench"));
  QApplication::setApplicationName(QStringLiteral("tesserine-bench"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     root.filePath(QStringLiteral("settings")));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  tesserine::SetProgramFont();

  const fs::path base = root.path().toStdString();
  if (photo.empty()) {
    photo = (base / "photo.jpg").string();
    tesserine::WriteImageFile(MakePhoto(6000, 4000).View(), photo);
  }
  const std::vector<fs::path> tile_photos = TilePhotos(tiles, base / "tiles");

  tesserine::ProgramOptions options;
  options.splash_interval_ms = 0;
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_preview: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  options.dialogs.ShowMessage = [](QWidget*, const QString&) {};
  options.end_program = [] {};
  tesserine::Program program(options);
  while (!program.Main().isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!QTest::qWaitForWindowExposed(&program.Main())) return 1;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  program.Main().OpenFile(QString::fromStdString(photo));
  const Image& picture = program.Doc().Picture().Base();
  std::printf("photo %s: %d x %d; %zu tile photos of %s\n", photo.c_str(), picture.Width(),
              picture.Height(), tile_photos.size(), tile_photos.front().parent_path().c_str());
  std::printf("nproc %u, %d worker threads (other developers may be building on this machine)\n",
              std::thread::hardware_concurrency(), tesserine::WorkerCount());

  Bench bench(program);
  program.Main().findChild<QAbstractButton*>(QStringLiteral("btnMosaique"))->click();
  if (!QTest::qWaitForWindowExposed(&program.MosaicSettings())) return 1;
  // The first preview of a kind, with the longest wait of the event loop meanwhile.
  const auto first_preview = [&](int kind, const char* what) {
    QElapsedTimer clock;
    LoopWatch watch;
    watch.Start();
    clock.start();
    bench.ChooseKind(kind);
    const double first = bench.UntilRepainted(clock);
    const double wait = watch.Stop();
    std::printf("first preview %s: %.1f ms, event loop's longest wait %.1f ms\n", what, first,
                wait);
  };
  first_preview(0, "after the photo was opened (reduced once)");
  {
    const QImage& shown = bench.Panel().Picture();
    std::printf("preview %d x %d pixels in a view of %d x %d at %.1f device pixels a pixel\n",
                shown.width(), shown.height(), program.Main().View().viewport()->width(),
                program.Main().View().viewport()->height(),
                program.Main().View().devicePixelRatioF());
  }
  Report("(a) same image, tile count changed:", bench.Changes(changes));

  // The folder's mosaic fills and analyses the library, as "Choisir ces images" does.
  bench.ChooseKind(1);
  program.MosaicSettings().MakeDifferentImagesMosaic(
      [&](tesserine::TileLibrary& library, tesserine::ProgressHost&) {
        for (const fs::path& path : tile_photos) library.AddFile(path, path.filename().string());
      });
  program.Main().findChild<QAbstractButton*>(QStringLiteral("btnMosaique"))->click();
  first_preview(1, "of the folder's tiles (copied once)");
  Report("(b) folder of 500, random, tile count changed:", bench.Changes(changes));
  auto* placement = program.MosaicSettings().findChild<QComboBox*>(QStringLiteral("ComboBox2"));
  {
    QElapsedTimer clock;
    clock.start();
    placement->setCurrentIndex(1);
    bench.UntilRepainted(clock);
  }
  Report("(b) folder of 500, best match, count changed:", bench.Changes(changes));
  placement->setCurrentIndex(0);
  return 0;
}
