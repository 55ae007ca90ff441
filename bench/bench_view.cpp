// Times the picture view where it must feel instant: opening a large JPEG until its first fitted
// paint, and a wheel notch on a 9500 x 9500 mosaic until the view has repainted.
//
//   bench_view [picture.jpg] [--runs N]
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

#include "app/document_adapter.h"
#include "app/main_window.h"
#include "app/picture_view.h"
#include "app/program.h"
#include "imaging/codecs/image_file.h"

#include "bench_stats.h"

namespace {

using tesserine::PictureView;

// Waits for the view's next paint; returns the milliseconds since `clock` started.
double UntilPainted(PictureView& view, const QElapsedTimer& clock) {
  bool painted = false;
  const auto connection = QObject::connect(&view, &PictureView::Painted, [&] { painted = true; });
  while (!painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(connection);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string picture = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      picture = argv[i];
    }
  }
  QApplication application(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  tesserine::ProgramOptions options;
  options.splash_interval_ms = 0;
  options.dialogs.AskOpenFileName = [&](QWidget*) { return QString::fromStdString(picture); };
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "bench_view: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  tesserine::Program program(options);
  tesserine::MainWindow& main = program.Main();
  while (!main.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!QTest::qWaitForWindowExposed(&main)) return 1;
  PictureView& view = main.View();
  auto* open = main.findChild<QWidget*>(QStringLiteral("btnOpen"));
  std::printf("view %d x %d, %d worker threads\n", view.viewport()->width(),
              view.viewport()->height(), QThread::idealThreadCount());

  std::vector<double> opened;
  std::vector<double> complete;
  for (int run = 0; run < runs; ++run) {
    Settle();
    QElapsedTimer clock;
    clock.start();
    // A progressive file paints a rough picture during the open itself, and the open lets
    // pending events run, so the whole picture may be painted before the click returns: the
    // first paint is the first one of all, the whole picture the first one after the document
    // holds the file's picture.
    double first_paint = -1;
    double whole_paint = -1;
    bool opened_file = false;
    const auto painted = QObject::connect(&view, &PictureView::Painted, [&] {
      const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      if (first_paint < 0) first_paint = now;
      if (opened_file && whole_paint < 0) whole_paint = now;
    });
    const auto opened_connection = QObject::connect(
        &program.Adapter(), &tesserine::DocumentAdapter::Opened, [&] { opened_file = true; });
    // The dialog answers at once: the time is that of reading, fitting and the paints.
    QTest::mouseClick(open, Qt::LeftButton);
    while (whole_paint < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(painted);
    QObject::disconnect(opened_connection);
    opened.push_back(first_paint);
    complete.push_back(whole_paint);
  }
  const Stats open_stats = Summarise(opened);
  const Stats complete_stats = Summarise(complete);
  // The reader's share, to tell it from the view's.
  std::vector<double> decoded;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer clock;
    clock.start();
    tesserine::ReadImageFile(picture);
    decoded.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  const Stats decode_stats = Summarise(decoded);
  std::printf("open %s (%d x %d) to first fitted paint: median %.1f ms, worst %.1f ms (%d runs)\n",
              picture.c_str(), view.Working().PictureWidth(), view.Working().PictureHeight(),
              open_stats.median, open_stats.worst, runs);
  std::printf("  whole picture painted: median %.1f ms, worst %.1f ms\n", complete_stats.median,
              complete_stats.worst);
  std::printf("  reading the file alone: median %.1f ms, worst %.1f ms\n", decode_stats.median,
              decode_stats.worst);

  // A mosaic at the largest size the settings allow.
  double fitted = 0;
  {
    tesserine::Image big(9500, 9500);
    for (int y = 0; y < big.Height(); ++y) {
      std::uint8_t* row = big.Row(y);
      for (int x = 0; x < big.Width(); ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x / 37);
        row[3 * x + 1] = static_cast<std::uint8_t>(y / 37);
        row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      }
    }
    QElapsedTimer fit_clock;
    fit_clock.start();
    // The document tells the view, which fits the new picture.
    program.Doc().ReplacePicture(std::move(big));
    fitted = UntilPainted(view, fit_clock);
  }
  std::printf("9500 x 9500 picture fitted and painted (halved copies made): %.1f ms\n", fitted);

  std::vector<double> notches;
  std::vector<double> refines;
  const QPointF centre = view.ViewportCentre();
  for (int notch = 0; notch < 4 * runs; ++notch) {
    Settle();
    // In twice, out twice: the zoom wanders around the fitted one and past the halving steps.
    const int delta = (notch / 2) % 2 == 0 ? -120 : 120;
    QWheelEvent wheel(centre, view.viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    notches.push_back(UntilPainted(view, clock));
    // The smooth picture comes once the wheel has been still for the refine delay.
    double smooth_at = -1;
    const auto connection = QObject::connect(&view, &PictureView::Painted, [&] {
      if (smooth_at < 0 && view.Smooth())
        smooth_at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    while (smooth_at < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
    refines.push_back(smooth_at - PictureView::kRefineDelayMs);
  }
  const Stats notch_stats = Summarise(notches);
  const Stats refine_stats = Summarise(refines);
  std::printf(
      "wheel notch on 9500 x 9500 to repaint: median %.1f ms, worst %.1f ms (%zu notches)\n",
      notch_stats.median, notch_stats.worst, notches.size());
  std::printf(
      "smooth picture, after the %d ms the wheel must be still: median %.1f ms, worst %.1f ms\n",
      PictureView::kRefineDelayMs, refine_stats.median, refine_stats.worst);
  return 0;
}
