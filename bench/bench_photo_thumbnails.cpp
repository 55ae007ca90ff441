// Times the thumbnails of 6000 x 8000 phone photos (stored sideways as the sensor's 8000 x 6000
// with EXIF orientation 6), with and without the camera's embedded 160 x 120 preview, side by side
// in one run:
//  - one thumbnail, as the folder window's workers make it (MakeThumbnail at the list's side);
//  - a whole screen of them in the folder window itself: from moving to the folder until every
//    thumbnail in view is made, on the window's own worker threads.
//
//   bench_photo_thumbnails [--runs N] [--photos N]
//
// The photos of a folder are hard links to one file, so the page cache holds them as it would
// after a first look at the folder; every thumbnail is still decoded from its file. Runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <exiv2/exiv2.hpp>

#include "app/dialogs.h"
#include "app/directory_list.h"
#include "app/folder_source_window.h"
#include "app/thumbnail_list.h"
#include "imaging/codecs/image_file.h"
#include "tiles/thumbnail.h"

namespace fs = std::filesystem;
using tesserine::Image;
using tesserine::ThumbnailList;

namespace {

Image Photo(int width, int height) {
  Image image(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>((x / 3 * 255 / width + y * 255 / height) / 2 +
                                         static_cast<int>(seed >> 28));
    }
  }
  return image;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double OneThumbnailMs(const fs::path& path, int side, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const Image thumbnail = tesserine::MakeThumbnail(path, side);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Stored sideways: the thumbnail must come out taller than wide.
    if (thumbnail.Empty() || thumbnail.Width() >= thumbnail.Height()) std::abort();
  }
  return Median(times);
}

bool ThumbnailsInViewMade(const ThumbnailList& list) {
  const ThumbnailList::Rows rows = list.RowsInView();
  for (int row = rows.first; row <= rows.last; ++row) {
    if (list.model()->index(row, 0).data(Qt::DecorationRole).value<QImage>().isNull()) {
      return false;
    }
  }
  return true;
}

void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// From the move to `folder` until the thumbnails in view are all made.
double ScreenMs(tesserine::DirectoryList& folders, const ThumbnailList& list, const QString& empty,
                const QString& folder, int photos) {
  folders.SetDirectory(empty);
  // Thumbnails of the last filling still under way finish before the clock starts.
  QTest::qWait(2500);
  Settle();
  QElapsedTimer clock;
  clock.start();
  folders.SetDirectory(folder);
  // Sleeps between events as the window's own loop does, leaving the cores to the workers.
  while (list.Count() != photos || !ThumbnailsInViewMade(list)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int runs = 5, photos = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--photos") == 0) photos = std::max(1, std::atoi(argv[i + 1]));
  }
  QApplication application(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir root;
  const fs::path base = root.path().toStdString();
  const fs::path plain = base / "plain.jpg", with_preview = base / "with_preview.jpg";
  const fs::path preview = base / "preview.jpg";
  tesserine::WriteImageFile(Photo(8000, 6000).View(), plain, {.jpeg_quality = 92});
  tesserine::WriteImageFile(Photo(160, 120).View(), preview, {.jpeg_quality = 80});
  fs::copy_file(plain, with_preview);
  for (const fs::path& photo : {plain, with_preview}) {
    auto image = Exiv2::ImageFactory::open(photo.string());
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    if (photo == with_preview)
      Exiv2::ExifThumb(image->exifData()).setJpegThumbnail(preview.string());
    image->writeMetadata();
  }
  fs::create_directory(base / "empty");
  for (const char* folder : {"plain", "with_preview"}) {
    fs::create_directory(base / folder);
    for (int i = 0; i < photos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo%03d.jpg", i);
      fs::create_hard_link(base / (std::string(folder) + ".jpg"), base / folder / name);
    }
  }
  QDir::setCurrent(root.path() + QStringLiteral("/empty"));

  tesserine::Dialogs dialogs;
  const auto fail = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_photo_thumbnails: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  dialogs.ShowError = fail;
  dialogs.ShowMessage = fail;
  tesserine::FolderSourceWindow window(dialogs);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* folders = window.findChild<tesserine::DirectoryList*>(QStringLiteral("DirectoryListBox1"));
  auto* list = window.findChild<ThumbnailList*>(QStringLiteral("ImageEnMView1"));
  const QString empty = root.path() + QStringLiteral("/empty");
  const QString plain_folder = root.path() + QStringLiteral("/plain");
  const QString preview_folder = root.path() + QStringLiteral("/with_preview");
  // Filled once so that the list has its layout before anything is timed.
  ScreenMs(*folders, *list, empty, preview_folder, photos);
  const ThumbnailList::Rows rows = list->RowsInView();
  const int in_view = rows.last - rows.first + 1;

  std::printf(
      "6000 x 8000 JPEG (8000 x 6000 at quality 92, orientation 6); thumbnails of %d px; %d "
      "worker threads; "
      "medians of %d runs\n",
      ThumbnailList::kSide, QThread::idealThreadCount(), runs);
  for (int round = 0; round < 2; ++round) {  // interleaved, so both see the same load
    const double one_plain = OneThumbnailMs(plain, ThumbnailList::kSide, runs);
    const double one_preview = OneThumbnailMs(with_preview, ThumbnailList::kSide, runs);
    std::vector<double> screen_plain, screen_preview;
    for (int run = 0; run < runs; ++run) {
      screen_plain.push_back(ScreenMs(*folders, *list, empty, plain_folder, photos));
      screen_preview.push_back(ScreenMs(*folders, *list, empty, preview_folder, photos));
    }
    std::printf(
        "  round %d: one thumbnail: DCT-scaled decode %.1f ms, embedded preview %.1f ms\n"
        "           folder window, a screen of %d thumbnails: DCT-scaled decode %.1f ms, "
        "embedded previews %.1f ms\n",
        round + 1, one_plain, one_preview, in_view, Median(screen_plain), Median(screen_preview));
  }
  return 0;
}
