// The view of the working image: the zoom read-out, the wheel, Ctrl + wheel, click and drag
// rules, and what it draws, at the screen's own pixels (the tests run again on a screen of twice
// the density).
#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/display_pyramid.h"
#include "app/status_bar.h"
#include "app/view_render.h"
#include "imaging/zoom.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

class PictureViewTest : public ProgramTest {
 protected:
  PictureView& View() { return Main().View(); }
  void SetZoom(double zoom) { View().ZoomAbout(zoom, View().ViewportCentre()); }
  void Wheel(int notches) { Turn(120 * notches, Qt::NoModifier, View().ViewportCentre()); }
  // One wheel message of `delta` eighths of a degree, away from the user when positive.
  void Turn(int delta, Qt::KeyboardModifiers modifiers, QPointF at) {
    QWheelEvent event(at, View().viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(View().viewport(), &event);
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, View().viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(View().viewport(), &event);
  }
  Qt::CursorShape Cursor() { return View().viewport()->cursor().shape(); }
  // The screen's pixels of the viewport, devicePixelRatio() of them a layout pixel along a side.
  QImage Grab() {
    return View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  int Ratio() { return static_cast<int>(View().viewport()->devicePixelRatio()); }
  // The screen pixel of `frame` at the top-left corner of layout pixel `at`.
  QRgb At(const QImage& frame, QPoint at) { return frame.pixel(at * Ratio()); }
  // Brings the picture point `at` to the view's centre at `zoom`, as far as the edges allow.
  void ShowAt(double zoom, QPointF at) {
    SetZoom(zoom);
    const double scale = zoom / 100.0;
    View().horizontalScrollBar()->setValue(
        static_cast<int>(std::lround(at.x() * scale - View().viewport()->width() / 2.0)));
    View().verticalScrollBar()->setValue(
        static_cast<int>(std::lround(at.y() * scale - View().viewport()->height() / 2.0)));
  }
};

QRgb Rgb(Colour c) {
  return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

TEST_F(PictureViewTest, ReadoutRoundsHalvesToEven) {
  Open(Write(Gradient(300, 200), QStringLiteral("a.png")));
  struct Case {
    double zoom;
    const char* shown;
  };
  // Halves go to the even neighbour: 12.5 shows 12 while 13.5 shows 14. Rounding halves up would
  // show 13 and 14, so the pair tells the rules apart.
  for (const Case& c :
       {Case{100, "Zoom : 100%"}, Case{12.5, "Zoom : 12%"}, Case{13.5, "Zoom : 14%"},
        Case{33.4, "Zoom : 33%"}, Case{0.5, "Zoom : 0%"}, Case{1234.5, "Zoom : 1234%"}}) {
    SetZoom(c.zoom);
    // repaint() paints before it returns, whereas update() would only queue the work, so the panel
    // is read after a paint at this zoom.
    View().viewport()->repaint();
    EXPECT_EQ(Main().Status().PanelText(2), QString::fromUtf8(c.shown)) << c.zoom;
  }
}

TEST_F(PictureViewTest, WheelStepsAboutTheCentre) {
  Open(Write(Gradient(3000, 2000), QStringLiteral("a.png")));
  struct Case {
    double from;
    int notches;  // positive: away from the user
    double to;
  };
  // The expected zooms fit a step of 8 percent of the current one, but at least one point: 250
  // moves by 20 to 230, and 6 moves by a whole point to 5. At 1 the wheel goes no lower.
  for (const Case& c : {Case{100, 1, 92}, Case{100, -1, 108}, Case{10, 1, 9}, Case{10, -1, 11},
                        Case{6, 1, 5}, Case{6, -1, 7}, Case{1, 1, 1}, Case{250, 1, 230}}) {
    SetZoom(c.from);
    View().horizontalScrollBar()->setValue(View().horizontalScrollBar()->maximum() / 3);
    const QPointF centre = View().PicturePointAt(View().ViewportCentre());
    Wheel(c.notches);
    EXPECT_DOUBLE_EQ(View().ZoomPercent(), c.to) << c.from << " " << c.notches;
    if (View().ContentSize().width() > View().viewport()->width()) {
      const QPointF after = View().PicturePointAt(View().ViewportCentre());
      // One screen pixel covers 100 / zoom picture pixels, about 1.09 at 92 percent and 11.1 at 9
      // percent, and scrolling moves by whole pixels.
      const double tolerance = 100.0 / c.to;
      EXPECT_NEAR(after.x(), centre.x(), tolerance) << c.from;
      EXPECT_NEAR(after.y(), centre.y(), tolerance) << c.from;
    }
  }
}

TEST_F(PictureViewTest, ClicksClimbTheLadderAboutThePoint) {
  Open(Write(Gradient(4000, 3000), QStringLiteral("a.png")));
  struct Case {
    double from;
    Qt::MouseButton button;
    double to;
  };
  const QPoint at(250, 180);
  // From 100 up, a left click adds 100. A right click takes 100 off but stops at 100, so 150 gives
  // 100, not 50. Below that the zoom moves between fixed rungs, such as 40 to 50 or 100 to 75. The
  // lowest rung is 2: a left click lifts 1 to it and a right click stays there.
  for (const Case& c :
       {Case{40, Qt::LeftButton, 50}, Case{75, Qt::LeftButton, 100}, Case{100, Qt::LeftButton, 200},
        Case{250, Qt::LeftButton, 350}, Case{1, Qt::LeftButton, 2}, Case{250, Qt::RightButton, 150},
        Case{150, Qt::RightButton, 100}, Case{100, Qt::RightButton, 75},
        Case{2, Qt::RightButton, 2}}) {
    SetZoom(c.from);
    const QPointF point = View().PicturePointAt(at);
    QTest::mouseClick(View().viewport(), c.button, {}, at);
    EXPECT_DOUBLE_EQ(View().ZoomPercent(), c.to) << c.from;
    // At 1 or 2 percent the picture is 40 or 80 pixels wide, too small to scroll a chosen point
    // under the mouse.
    if (c.from >= 40 && c.to >= 40) {
      const QPointF after = View().PicturePointAt(at);
      EXPECT_NEAR(after.x(), point.x(), 100.0 / c.to) << c.from;
      EXPECT_NEAR(after.y(), point.y(), 100.0 / c.to) << c.from;
    }
  }
  // A press here and a release elsewhere is no click.
  SetZoom(100);
  QTest::mousePress(View().viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(View().viewport(), Qt::LeftButton, {}, at + QPoint(40, 0));
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), 100);
}

TEST_F(PictureViewTest, CtrlWheelZoomsAboutThePointerByWholeNotches) {
  Open(Write(Gradient(3000, 2000), QStringLiteral("a.png")));
  const QPointF pointer(230, 170);
  struct Case {
    double from;
    std::vector<int> deltas;  // one wheel message each, positive away from the user
    double to;
  };
  for (const Case& c : {
           Case{100, {120}, NotchZoom(100, 1)},
           Case{100, {-120}, NotchZoom(100, -1)},
           Case{100, {360}, 200},
           Case{37, {120, 120}, NotchZoom(NotchZoom(37, 1), 1)},
           // A fine wheel's parts of a notch add up to one; turned back, they start again.
           Case{100, {40, 40}, 100},
           Case{100, {40, 40, 40}, NotchZoom(100, 1)},
           Case{100, {-30, -30, -30, -30, -30}, NotchZoom(100, -1)},
           Case{100, {60, -60, 60, -60}, 100},
       }) {
    SCOPED_TRACE(testing::Message() << c.from << " by " << c.deltas.size() << " messages");
    ShowAt(c.from, {1500, 1000});
    const QPointF point = View().PicturePointAt(pointer);
    for (const int delta : c.deltas) Turn(delta, Qt::ControlModifier, pointer);
    EXPECT_DOUBLE_EQ(View().ZoomPercent(), c.to);
    const QPointF after = View().PicturePointAt(pointer);
    EXPECT_NEAR(after.x(), point.x(), 100.0 / c.to);
    EXPECT_NEAR(after.y(), point.y(), 100.0 / c.to);
  }
  // A notch's part turned with Ctrl is forgotten by the plain wheel's step.
  ShowAt(100, {1500, 1000});
  Turn(60, Qt::ControlModifier, pointer);
  Wheel(1);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), WheelZoom(100, false));
  Turn(60, Qt::ControlModifier, pointer);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), WheelZoom(100, false));
}

TEST_F(PictureViewTest, DraggingMovesThePictureAndAClickStillZooms) {
  Open(Write(Gradient(3000, 2000), QStringLiteral("a.png")));
  EXPECT_EQ(Cursor(), Qt::ArrowCursor) << "fitted, there is nothing to drag";
  ShowAt(100, {1500, 1000});
  EXPECT_EQ(Cursor(), Qt::OpenHandCursor);
  const int drag = QApplication::startDragDistance();

  // The point pressed on follows the pointer, and the release is no click.
  const QPoint press(200, 150);
  const QPointF pressed_on = View().PicturePointAt(press);
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, press + QPoint(-drag / 2, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(View().PicturePointAt(press), pressed_on) << "within the drag distance";
  for (const QPoint to : {QPoint(150, 110), QPoint(260, 190), QPoint(120, 90)}) {
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Cursor(), Qt::ClosedHandCursor);
    EXPECT_EQ(View().PicturePointAt(to), pressed_on) << to.x() << "," << to.y();
  }
  Mouse(QEvent::MouseButtonRelease, QPoint(120, 90), Qt::LeftButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), 100) << "a drag does not zoom";
  EXPECT_EQ(View().PicturePointAt(QPoint(120, 90)), pressed_on);
  EXPECT_EQ(Cursor(), Qt::OpenHandCursor);
  // Dragged back within the drag distance of the press, it is still no click.
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, press + QPoint(3 * drag, 0), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), 100);

  // The picture stops at its edges.
  ShowAt(100, {0, 0});
  const QPointF corner = View().PicturePointAt({0, 0});
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, press + QPoint(80, 60), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, press + QPoint(80, 60), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(View().PicturePointAt({0, 0}), corner);

  // A press and release that moved less than the drag distance zooms in about the point.
  ShowAt(100, {1500, 1000});
  const QPoint at(250, 180);
  const QPoint released = at + QPoint(drag - 1, 0);
  const QPointF point = View().PicturePointAt(released);
  Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, released, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, released, Qt::LeftButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), ClickZoomIn(100));
  EXPECT_NEAR(View().PicturePointAt(released).x(), point.x(), 100.0 / ClickZoomIn(100));
  // The right button does not drag.
  const QPointF centre = View().PicturePointAt(View().ViewportCentre());
  Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseMove, at + QPoint(3 * drag, 0), Qt::NoButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, at + QPoint(3 * drag, 0), Qt::RightButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), ClickZoomIn(100));
  EXPECT_EQ(View().PicturePointAt(View().ViewportCentre()), centre);
}

TEST_F(PictureViewTest, ActualSizeShowsThePicturesPixelsAboutTheCentre) {
  View().ShowActualSize();
  EXPECT_TRUE(View().ShownSize().isEmpty()) << "nothing to show, nothing done";
  const Image picture = Gradient(3000, 2000);
  Open(Write(picture, QStringLiteral("a.png")));
  ASSERT_LT(View().ZoomPercent(), 50) << "fitted";
  // Off the picture's middle, so that keeping the centre is seen.
  ShowAt(40, {900, 700});
  const QPointF centre = View().PicturePointAt(View().ViewportCentre());
  View().ShowActualSize();
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), 100);
  const QPointF after = View().PicturePointAt(View().ViewportCentre());
  EXPECT_NEAR(after.x(), centre.x(), 1);
  EXPECT_NEAR(after.y(), centre.y(), 1);
  // One picture pixel a layout pixel: the pixels right of the centre are the picture's own.
  const QImage frame = Grab();
  const QPoint middle = View().ViewportCentre().toPoint();
  const QPointF first = View().PicturePointAt(middle);
  for (int x = 0; x < 5; ++x) {
    const QPoint p(static_cast<int>(first.x()) + x, static_cast<int>(first.y()));
    EXPECT_EQ(At(frame, middle + QPoint(x, 0)), Rgb(picture.ReadPixel(p.x(), p.y()))) << x;
  }
}

// On a screen of devicePixelRatio 2 the frame has the screen's own pixels, and a picture shown
// at 50 % keeps every pixel, which a frame of the layout's pixels would average away.
TEST_F(PictureViewTest, TheFrameHasTheScreensPixels) {
  Image checkerboard(400, 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      checkerboard.WritePixel(x, y, (x + y) % 2 ? MakeColour(255, 255, 255) : MakeColour(0, 0, 0));
    }
  }
  Open(Write(checkerboard, QStringLiteral("checkerboard.png")));
  SetZoom(50);
  const QImage frame = Grab();
  const int r = Ratio();
  ASSERT_TRUE(r == 1 || r == 2) << r;
  EXPECT_EQ(View().Frame().size(), View().viewport()->size() * r);
  EXPECT_EQ(View().Frame().devicePixelRatio(), r);
  ASSERT_EQ(frame.size(), View().viewport()->size() * r);
  const QSize content = View().ContentSize();
  const QPoint left_top((View().viewport()->width() - content.width()) / 2 * r,
                        (View().viewport()->height() - content.height()) / 2 * r);
  int wrong = 0;
  for (int y = 0; y < content.height() * r; ++y) {
    for (int x = 0; x < content.width() * r; ++x) {
      // Each screen pixel a picture pixel on the dense screen; each the mean of four on the other.
      QRgb expected = qRgb(128, 128, 128);
      if (r == 2) expected = Rgb(checkerboard.ReadPixel(x, y));
      wrong += frame.pixel(left_top + QPoint(x, y)) != expected;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << content.width() * r << " x " << content.height() * r;
}

TEST_F(PictureViewTest, DrawsThePictureCentredAndExactAtFullSize) {
  const Image picture = Gradient(300, 200);
  Open(Write(picture, QStringLiteral("a.png")));
  SetZoom(100);
  const QImage frame = Grab();
  const int left = (View().viewport()->width() - 300) / 2;
  const int top = (View().viewport()->height() - 200) / 2;
  // On a dense screen, every screen pixel of the picture pixel's square.
  const int r = Ratio();
  for (const QPoint p :
       {QPoint(0, 0), QPoint(299, 0), QPoint(150, 100), QPoint(0, 199), QPoint(299, 199)}) {
    for (int dy = 0; dy < r; ++dy) {
      for (int dx = 0; dx < r; ++dx) {
        EXPECT_EQ(frame.pixel((left + p.x()) * r + dx, (top + p.y()) * r + dy),
                  Rgb(picture.ReadPixel(p.x(), p.y())))
            << p.x() << "," << p.y() << " +" << dx << "," << dy;
      }
    }
  }
  EXPECT_EQ(frame.pixel(left * r - 1, top * r), View().palette().color(QPalette::Dark).rgb());
}

TEST_F(PictureViewTest, AStandInPictureIsDrawnUntilThePictureChanges) {
  // A rough picture's copy at an eighth of its size: its left and right halves told apart.
  Open(Write(Gradient(800, 400), QStringLiteral("a.png")));
  Image reduced(100, 50, MakeColour(220, 20, 20));
  for (int y = 0; y < 50; ++y) {
    for (int x = 50; x < 100; ++x) reduced.WritePixel(x, y, MakeColour(20, 20, 220));
  }
  View().DrawFrom(reduced);
  const auto at = [&](double fraction) {
    const QSize content = View().ContentSize();
    const QSize view = View().viewport()->size();
    return At(Grab(),
              {(view.width() - content.width()) / 2 + static_cast<int>(fraction * content.width()),
               view.height() / 2});
  };
  EXPECT_EQ(at(0.25), qRgb(220, 20, 20));
  EXPECT_EQ(at(0.75), qRgb(20, 20, 220));
  // A new picture is drawn from itself again.
  Doc().ReplacePicture(Image(800, 400, MakeColour(10, 200, 10)));
  EXPECT_EQ(at(0.25), qRgb(10, 200, 10));
  EXPECT_EQ(at(0.75), qRgb(10, 200, 10));
}

TEST_F(PictureViewTest, LargePictureZoomedOutShowsItsColoursThenRefines) {
  // Left half red, right half blue, far larger than the view.
  Image picture(6000, 4000, MakeColour(220, 20, 20));
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 3000; x < 6000; ++x) picture.WritePixel(x, y, MakeColour(20, 20, 220));
  }
  Open(Write(picture, QStringLiteral("big.bmp")));
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  const auto check = [&](const char* when) {
    const QImage frame = Grab();
    const QSize content = View().ContentSize();
    const int left = (View().viewport()->width() - content.width()) / 2;
    const int middle = View().viewport()->height() / 2;
    EXPECT_EQ(At(frame, {left + content.width() / 4, middle}), qRgb(220, 20, 20)) << when;
    EXPECT_EQ(At(frame, {left + 3 * content.width() / 4, middle}), qRgb(20, 20, 220)) << when;
  };
  check("fitted");
  Wheel(1);
  EXPECT_FALSE(View().Smooth()) << "the wheel draws the quick picture";
  check("while the wheel turns");
  EXPECT_TRUE(WaitFor([&] { return View().Smooth(); }, 2000));
  check("refined");
}

TEST(ViewRenderTest, WholeScalesDrawExactPixels) {
  const Image source = Gradient(5, 3);
  const auto rgb = [&](int x, int y) {
    const Colour c = source.ReadPixel(x, y);
    return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
  };
  for (const RenderQuality quality : {RenderQuality::kFast, RenderQuality::kSmooth}) {
    QImage frame(12, 8, QImage::Format_RGB32);
    frame.fill(Qt::white);
    // The placement gives the picture's corner in the frame, the scale and the picture's full
    // size. The frame is larger than the target, so drawing past it would overwrite white.
    RenderPicture(source, {QPointF(1, 2), 1.0, 5, 3}, QRect(1, 2, 5, 3), quality, frame);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.pixel(1 + x, 2 + y), rgb(x, y)) << x << "," << y;
    }
    EXPECT_EQ(frame.pixel(0, 2), qRgb(255, 255, 255)) << "outside the area nothing is drawn";
    EXPECT_EQ(frame.pixel(6, 2), qRgb(255, 255, 255));
  }
  // Twice as large, nearest pixels: every picture pixel becomes a 2 x 2 block.
  QImage frame(10, 6, QImage::Format_RGB32);
  RenderPicture(source, {QPointF(0, 0), 2.0, 5, 3}, frame.rect(), RenderQuality::kFast, frame);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(frame.pixel(x, y), rgb(x / 2, y / 2)) << x << "," << y;
  }
  // From a level halved once, at half size: the level's own pixels.
  DisplayPyramid pyramid;
  const Image big = Gradient(10, 6);
  const Image& half = pyramid.Level(big, 1);
  ASSERT_EQ(half.Width(), 5);
  QImage reduced(5, 3, QImage::Format_RGB32);
  // Scale and size describe the full 10 x 6 picture although the image passed is its 5 x 3 half,
  // so at 0.5 one level pixel lands on one frame pixel.
  RenderPicture(half, {QPointF(0, 0), 0.5, 10, 6}, reduced.rect(), RenderQuality::kSmooth, reduced);
  const Colour c = half.ReadPixel(3, 1);
  EXPECT_EQ(reduced.pixel(3, 1), qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
}

TEST(ViewRenderTest, PyramidHalvesByMeansAndPicksTheLevelForTheScale) {
  const Image picture = testing_images::Pixels(2, 2,
                                               {MakeColour(0, 0, 0), MakeColour(100, 10, 1),
                                                MakeColour(200, 20, 2), MakeColour(102, 11, 2)});
  DisplayPyramid pyramid;
  const Image& half = pyramid.Level(picture, 1);
  ASSERT_EQ(half.Width(), 1);
  // Red sums to 402, a mean of 100.5 that rounds up to 101. Green's 10.25 and blue's 1.25 round
  // down.
  EXPECT_EQ(half.ReadPixel(0, 0), MakeColour(101, 10, 1));  // the rounded means
  struct Case {
    double scale;
    int level;
  };
  // The level chosen is the smallest copy that need not be enlarged: 0.3 takes level 1 at one
  // half, since level 2 is only a quarter. At 0.01 it is level 6, or 1/64. Nine halvings bring
  // 1000 down to 1, so 0.0001 stops at 9.
  for (const Case& c : {Case{4, 0}, Case{1, 0}, Case{0.75, 0}, Case{0.5, 1}, Case{0.3, 1},
                        Case{0.25, 2}, Case{0.01, 6}, Case{0.0001, 9}}) {
    EXPECT_EQ(DisplayPyramid::LevelFor(c.scale, 1000, 600), c.level) << c.scale;
  }
}

TEST(ViewRenderTest, PyramidMeansEverySquareOfOddAndOnePixelSides) {
  // The last column or row of an odd side is dropped; a side of one pixel counts twice.
  const auto Rgb = [](int r, int g, int b) {
    return MakeColour(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b));
  };
  for (const auto& [width, height] : {std::pair{7, 5}, {1, 6}, {9, 1}, {1, 1}, {2, 3}}) {
    Image picture(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Sums above 255 wrap in the cast, as 37 * 8 = 296 becomes 40. The expected means are
        // taken from the stored pixels, so this does not matter.
        picture.WritePixel(x, y, Rgb(37 * x + 11 * y, 200 - 13 * x - 29 * y, x * y % 7));
      }
    }
    DisplayPyramid pyramid;
    const Image& half = pyramid.Level(picture, 1);
    ASSERT_EQ(half.Width(), std::max(1, width / 2));
    ASSERT_EQ(half.Height(), std::max(1, height / 2));
    for (int y = 0; y < half.Height(); ++y) {
      for (int x = 0; x < half.Width(); ++x) {
        // At width 7 the half has 3 columns and x = 2 reads columns 4 and 5, leaving column 6
        // unused. At width 1 both left and right are column 0.
        const int left = std::min(2 * x, width - 1), right = std::min(2 * x + 1, width - 1);
        const int top = std::min(2 * y, height - 1), bottom = std::min(2 * y + 1, height - 1);
        const Colour a = picture.ReadPixel(left, top), b = picture.ReadPixel(right, top);
        const Colour c = picture.ReadPixel(left, bottom), d = picture.ReadPixel(right, bottom);
        const auto mean = [](int p, int q, int r, int s) { return (p + q + r + s + 2) >> 2; };
        EXPECT_EQ(half.ReadPixel(x, y), Rgb(mean(RedOf(a), RedOf(b), RedOf(c), RedOf(d)),
                                            mean(GreenOf(a), GreenOf(b), GreenOf(c), GreenOf(d)),
                                            mean(BlueOf(a), BlueOf(b), BlueOf(c), BlueOf(d))))
            << width << "x" << height << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tesserine
