// Times the folder tile source window on a folder of thousands of photos: moving to the folder
// until its list is painted, the first screen of thumbnails, and scrolling through the list.
//
//   bench_folder_source [photo folder] [--files N] [--runs N]
//
// The folder's JPEG photos are hard-linked (copied when links fail) N times into a temporary
// folder. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include "app/dialogs.h"
#include "app/directory_list.h"
#include "app/folder_source_window.h"
#include "app/thumbnail_list.h"

#include "bench_stats.h"

namespace {

namespace fs = std::filesystem;
using tesserine::ThumbnailList;

// Taken from nanoseconds because QElapsedTimer's own elapsed() gives whole milliseconds, too
// coarse for repaints printed to a hundredth.
double Ms(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Notes the paints of a widget.
class PaintWatch : public QObject {
 public:
  // Cleared by UntilPainted before each wait and set by the filter below. Both run on the GUI
  // thread, so a plain bool is enough.
  bool painted = false;

 protected:
  // Returning false lets the event go on to the widget. The flag is thus raised just before the
  // painting, but the loop in UntilPainted sees it only once processEvents has returned, with the
  // paint handled.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// Runs the event loop until the next paint; returns the milliseconds since `clock` started.
double UntilPainted(PaintWatch& watch, const QElapsedTimer& clock) {
  // Drops paints seen earlier, so only one delivered from here on ends the wait. There is no time
  // limit: the caller must have caused a repaint.
  watch.painted = false;
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return Ms(clock);
}

// A null decoration image in the model counts as a thumbnail not yet made. `last` is inclusive,
// and a range with last below first gives true at once.
bool ThumbnailsInViewMade(const ThumbnailList& list) {
  const ThumbnailList::Rows rows = list.RowsInView();
  for (int row = rows.first; row <= rows.last; ++row) {
    if (list.model()->index(row, 0).data(Qt::DecorationRole).value<QImage>().isNull()) {
      return false;
    }
  }
  return true;
}

// The clock belongs to the caller, so the result includes whatever was timed on it before this
// call, such as the wait for the paint.
double UntilThumbnailsInView(const ThumbnailList& list, const QElapsedTimer& clock) {
  while (!ThumbnailsInViewMade(list)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return Ms(clock);
}

// Handling an event may post further ones, hence several rounds. No round blocks when the queue is
// empty, so this does not wait for work still running on other threads.
void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication is constructed, which is when Qt picks its platform
  // plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string photos = std::string(TESSERINE_SOURCE_DIR) + "/bench/corpus500/tiles";
  int files = 5000;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which becomes 1 here.
      files = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      photos = argv[i];
    }
  }
  std::vector<fs::path> sources;
  for (const fs::directory_entry& entry : fs::directory_iterator(photos)) {
    if (entry.path().extension() == ".jpg") sources.push_back(entry.path());
  }
  if (sources.empty()) {
    std::fprintf(stderr, "bench_folder_source: no .jpg photos in %s\n", photos.c_str());
    return 1;
  }
  // Directory iteration has no defined order; sorting gives each numbered link the same photo in
  // every run of the program.
  std::sort(sources.begin(), sources.end());

  QApplication application(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir root;
  const fs::path base = root.path().toStdString();
  fs::create_directory(base / "empty");
  fs::create_directory(base / "photos");
  for (int i = 0; i < files; ++i) {
    // The photos are reused in turn: with 500 of them, photo00000.jpg and photo00500.jpg are the
    // same picture.
    const fs::path& source = sources[static_cast<std::size_t>(i) % sources.size()];
    char name[32];
    std::snprintf(name, sizeof name, "photo%05d.jpg", i);
    // With an error code the link call reports failure instead of throwing, for instance when the
    // temporary folder is on another file system, and the copy takes over.
    std::error_code error;
    fs::create_hard_link(source, base / "photos" / name, error);
    if (error) fs::copy_file(source, base / "photos" / name);
  }
  QDir::setCurrent(root.path() + QStringLiteral("/empty"));

  tesserine::Dialogs dialogs;
  // Nobody is there to close a dialog, so a message goes to stderr and ends the program with
  // status 1.
  const auto fail = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_folder_source: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  dialogs.ShowError = fail;
  dialogs.ShowMessage = fail;
  tesserine::FolderSourceWindow window(dialogs);
  window.show();
  // The waits for a paint below would never end on a window that is not exposed.
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* folders = window.findChild<tesserine::DirectoryList*>(QStringLiteral("DirectoryListBox1"));
  auto* list = window.findChild<ThumbnailList*>(QStringLiteral("ImageEnMView1"));
  PaintWatch watch;
  // A scroll area draws its contents on its viewport, so the paints to watch arrive there and not
  // at the list itself.
  list->viewport()->installEventFilter(&watch);
  const QString empty = root.path() + QStringLiteral("/empty");
  const QString folder = root.path() + QStringLiteral("/photos");
  std::printf("%d files linked to %zu photos of %s; %d worker threads\n", files, sources.size(),
              photos.c_str(), QThread::idealThreadCount());

  std::vector<double> shown;
  std::vector<double> first_screen;
  for (int run = 0; run < runs; ++run) {
    // Leaving for the empty folder first makes every run a real change of folder; this and its
    // leftover events stay outside the clock.
    folders->SetDirectory(empty);
    Settle();
    QElapsedTimer clock;
    clock.start();
    folders->SetDirectory(folder);
    shown.push_back(UntilPainted(watch, clock));
    // A paint of a partly filled list would make the time meaningless, so the whole count must be
    // there by now.
    if (list->Count() != files) {
      std::fprintf(stderr, "bench_folder_source: %d items listed\n", list->Count());
      return 1;
    }
    // Same clock as the paint, so this figure contains the one above it.
    first_screen.push_back(UntilThumbnailsInView(*list, clock));
  }
  const Stats shown_stats = Summarise(shown);
  const Stats screen_stats = Summarise(first_screen);
  std::printf(
      "move to the folder until its list of %d is painted: median %.1f ms, worst %.1f ms "
      "(%d runs)\n",
      files, shown_stats.median, shown_stats.worst, runs);
  std::printf("  until the thumbnails in view are made: median %.1f ms, worst %.1f ms\n",
              screen_stats.median, screen_stats.worst);

  // Wheel notches down the list, each waited for until painted; thumbnails catch up meanwhile.
  std::vector<double> notches;
  const QPointF centre(list->viewport()->width() / 2.0, list->viewport()->height() / 2.0);
  QElapsedTimer scroll_clock;
  scroll_clock.start();
  const int notch_count = 200;
  for (int notch = 0; notch < notch_count; ++notch) {
    // An angle delta of 120 is one notch of an ordinary wheel; the negative sign scrolls down.
    QWheelEvent wheel(centre, list->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QElapsedTimer clock;
    clock.start();
    // sendEvent returns after the list has handled the wheel, so the time covers the scrolling as
    // well as the repaint that follows.
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    notches.push_back(UntilPainted(watch, clock));
  }
  const double scrolled = Ms(scroll_clock);
  // A clock of its own, started after the last notch, so that only the thumbnails still lacking at
  // that point are timed.
  QElapsedTimer catch_up;
  catch_up.start();
  const double caught_up = UntilThumbnailsInView(*list, catch_up);
  const Stats notch_stats = Summarise(notches);
  std::printf(
      "%d wheel notches (%d pixels) in %.1f ms: repaint median %.2f ms, worst %.2f ms; "
      "thumbnails in view made %.1f ms after the last\n",
      notch_count, list->verticalScrollBar()->value(), scrolled, notch_stats.median,
      notch_stats.worst, caught_up);

  // A drag of the scroll bar to the middle of the list.
  std::vector<double> jumps;
  std::vector<double> jump_screens;
  QScrollBar* bar = list->verticalScrollBar();
  for (int run = 0; run < runs; ++run) {
    Settle();
    QElapsedTimer clock;
    clock.start();
    // The target moves on with each run: with 7 runs it goes from 2/10 to 8/10 of the range, in
    // steps of a tenth.
    bar->setValue(bar->maximum() * (run + 2) / (runs + 3));
    jumps.push_back(UntilPainted(watch, clock));
    jump_screens.push_back(UntilThumbnailsInView(*list, clock));
  }
  const Stats jump_stats = Summarise(jumps);
  const Stats jump_screen_stats = Summarise(jump_screens);
  std::printf(
      "scroll bar dragged to a new place: painted median %.1f ms, worst %.1f ms; "
      "thumbnails in view made median %.1f ms, worst %.1f ms\n",
      jump_stats.median, jump_stats.worst, jump_screen_stats.median, jump_screen_stats.worst);

  // Counts the rows of the whole list, in view or not, whose thumbnail is present after all the
  // scrolling and jumping.
  int held = 0;
  for (int row = 0; row < list->Count(); ++row) {
    if (!list->model()->index(row, 0).data(Qt::DecorationRole).value<QImage>().isNull()) ++held;
  }
  std::printf("thumbnails held at the end: %d of %d\n", held, list->Count());
  return 0;
}
