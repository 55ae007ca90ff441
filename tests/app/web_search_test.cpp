// The web image search window against a photo site served by the test on 127.0.0.1: its
// controls, its buttons through a whole search, a failed search, closing it during a search, and
// "Choisir ces images".
#include "app/web_search_window.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/status_bar.h"
#include "app/thumbnail_list.h"
#include "image_library.h"
#include "mosaic/mosaic_grid.h"
#include "photo_site.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_site::PhotoSite;
using testing_site::Reply;
using testing_site::ResultPage;

// Drives the real window through its own controls, found by object name. The point that shapes the
// tests: the click on "OK" comes back only once the search is over, so results can be read on the
// next line, while anything to be seen or done during a search must be put on a timer before
// Search() is called. googletest builds a new fixture for each test, so the site and its list of
// requests start empty.
class WebSearchWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The photo site's result pages, chosen as a user does.
    auto* providers = Find<QComboBox>(Window(), "providerBox");
    // End moves the box to its last entry, index 2 of the three that ControlsWhereTheyBelong
    // lists. An entry added after it would be chosen instead, which the assertion below catches
    // before a search goes to the wrong provider.
    QTest::keyClick(providers, Qt::Key_End);
    ASSERT_EQ(Window().Provider(), WebProvider::kPhotoSite);
    Window().SetSiteAddress(site_.Base());
  }

  // The same window object for the whole test: closing and reopening it does not make a new one,
  // so what it shows after a reopening is what the window itself reset.
  WebSearchWindow& Window() { return program_->WebSearch(); }
  QPushButton* Ok() { return Find<QPushButton>(Window(), "Button1"); }
  QPushButton* Choose() { return Find<QPushButton>(Window(), "Button2"); }
  QLineEdit* Query() { return Find<QLineEdit>(Window(), "Edit1"); }
  SpinEdit* Limit() { return Find<SpinEdit>(Window(), "SpinEdit1"); }
  ThumbnailList* Thumbnails() { return Find<ThumbnailList>(Window(), "ImageEnMView1"); }
  // Reads the image the model gives the view to draw. A row past the end has an invalid index and
  // gives a null image of size 0 x 0, so a size check fails rather than crashes.
  QImage Thumbnail(int row) {
    return Thumbnails()->model()->index(row, 0).data(Qt::DecorationRole).value<QImage>();
  }

  // A picture opened, a quick web mosaic chosen, and the window shown by Apply.
  void ShowWindow() {
    Open(Write(testing_images::Gradient(64, 48), QStringLiteral("source.png")));
    Click("btnMosaique");
    ChooseKind(2);
    Type("SpinEdit1", QStringLiteral("20"));
    Type("SpinEdit2", QStringLiteral("20"));
    Apply();
    ASSERT_TRUE(Window().isVisible());
    // Waits until the platform has really put the window on screen, since the keys and clicks that
    // follow are sent to its controls.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    ASSERT_FALSE(Settings().isVisible());
  }
  // Types after whatever the box already holds, so a test that searches twice must clear the box
  // first: "chat" then "chat" would otherwise ask for "chatchat". A disabled "OK" ignores the
  // click and no search starts. Returns when the search has finished, failed or been stopped.
  void Search(const QString& query) {
    QTest::keyClicks(Query(), query);
    QTest::mouseClick(Ok(), Qt::LeftButton);
  }
  // "OK" and "Choisir ces images" enabled, in that order.
  std::pair<bool, bool> Buttons() { return {Ok()->isEnabled(), Choose()->isEnabled()}; }

  PhotoSite site_;
};

// Before a search, and again after a failed one: there is nothing to choose, but a search may
// start.
const std::pair<bool, bool> kReady{true, false};
// Neither button works while a search runs, so it can't be started twice or its images taken
// half-way.
const std::pair<bool, bool> kSearching{false, false};
// After a search that ran to its end, even one that found nothing. "OK" stays off until the window
// is closed and opened again. A stopped search is the one case with both buttons enabled, and has
// no constant here.
const std::pair<bool, bool> kDone{false, true};

TEST_F(WebSearchWindowTest, ControlsWhereTheyBelong) {
  EXPECT_EQ(Window().windowTitle(), QStringLiteral("Rechercher sur internet les mosaïques"));
  // The provider's row above the search's controls, which keep their places under it, and the
  // state's row under the list.
  EXPECT_EQ(Window().size(), QSize(550, 290 + 29 + 29));
  // Added to the top of each control that sits below the provider's row, so the other numbers are
  // places within the search's own area. The right-hand controls end at 542, for example 477 + 65
  // and 8 + 534, which leaves a margin of 8 in the width of 550.
  constexpr int kRow = WebSearchWindow::kProviderRow;
  struct Case {
    const char* name;
    QRect geometry;
    // nullptr leaves the text unchecked, while "" demands that it be empty.
    const char* text;
  };
  for (const Case& c :
       {Case{"providerLabel", {8, 8, 66, 21}, "Source"},
        Case{"providerBox", {72, 8, 193, 21}, nullptr},
        Case{"siteLabel", {296, 8, 50, 21}, "Adresse"}, Case{"siteBox", {346, 8, 196, 21}, nullptr},
        Case{"Label1", {8, kRow + 8, 66, 21}, "Rechercher"},
        Case{"Edit1", {72, kRow + 8, 193, 21}, ""},
        Case{"Label2", {296, kRow + 8, 81, 21}, "Dans la limite de"},
        Case{"SpinEdit1", {376, kRow + 8, 53, 22}, "50"},
        Case{"Label3", {432, kRow + 8, 40, 21}, "images"},
        Case{"Button1", {477, kRow + 8, 65, 21}, "OK"},
        Case{"ImageEnMView1", {8, kRow + 35, 534, 216}, nullptr},
        Case{"Button2", {8, kRow + 257, 534, 25}, "Choisir ces images"},
        Case{"searchState", {8, kRow + 288, 460, 21}, ""},
        Case{"stopButton", {477, kRow + 288, 65, 21}, "Arrêter"}}) {
    QWidget* control = Find(Window(), c.name);
    // Must be fatal: the next line reads the control's geometry through this pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), c.geometry) << c.name;
    if (c.text == nullptr) continue;
    QString text;
    // One of these casts at most fits a given control. When none does, the text stays null, which
    // compares equal to "" in Qt.
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
    if (auto* box = qobject_cast<SpinEdit*>(control)) text = box->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  auto* providers = Find<QComboBox>(Window(), "providerBox");
  ASSERT_EQ(providers->count(), 3);
  EXPECT_EQ(providers->itemText(0), QStringLiteral("Wikimedia Commons"));
  EXPECT_EQ(providers->itemText(1), QStringLiteral("Openverse"));
  EXPECT_EQ(providers->itemText(2), QStringLiteral("Site de photos (adresse)"));
  EXPECT_TRUE(Find(Window(), "siteBox")->isEnabled()) << "the site's address goes with the site";
  // The fixture left the photo site chosen, so the address box was enabled above; going to another
  // provider must disable it.
  providers->setCurrentIndex(0);
  EXPECT_FALSE(Find(Window(), "siteBox")->isEnabled());
  EXPECT_FALSE(Find(Window(), "stopButton")->isEnabled());
  EXPECT_EQ(Find<QLabel>(Window(), "Label2")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(Limit()->Minimum(), 1);
  EXPECT_EQ(Limit()->Maximum(), 1000);
  EXPECT_EQ(Buttons(), kReady);
  EXPECT_EQ(Thumbnails()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Thumbnails()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Eight images are offered and seven admitted: the 179 x 179 one is left out, while those of 200 x
// 200 pass. The slow image stands last, so the six good ones before it are already in the list
// while it is on its way.
TEST_F(WebSearchWindowTest, AWholeSearchThenTheMosaicOfItsImages) {
  std::vector<std::string> images = {site_.Image("wide", 640, 480), site_.Image("tall", 200, 400),
                                     site_.Image("small", 179, 179)};
  for (int i = 0; i < 4; ++i) images.push_back(site_.Image("more" + std::to_string(i), 200, 200));
  Reply slow = testing_site::JpegReply(300, 200);
  // Twice the 150 ms of the timer below, so that the timer fires while this image is still
  // awaited.
  slow.delay = std::chrono::milliseconds(300);
  site_.SetFile("/img/slow.jpg", slow);
  images.push_back(site_.Address("/img/slow.jpg"));
  site_.SetPage(1, {200, ResultPage("30", images), "text/html", {}, {}});
  // Page 1 announces 30 results but lists eight, so the search goes on to page 2; the empty list
  // there ends it. The last request checked below is the one for that page.
  site_.SetPage(2, {200, ResultPage("30", {}), "text/html", {}, {}});

  ShowWindow();
  ASSERT_EQ(Buttons(), kReady);
  // Stays empty if the timer never fired during the search, which the assertion after Search()
  // tells apart from buttons found in a wrong state.
  std::optional<std::pair<bool, bool>> while_searching;
  int thumbnails_while_searching = -1;
  QString limit_while_searching;
  // Runs while the slow image is on its way.
  QTimer::singleShot(150, &Window(), [&] {
    while_searching = Buttons();
    thumbnails_while_searching = Thumbnails()->Count();
    limit_while_searching = Limit()->text();
  });
  Search(QStringLiteral("chat noir"));

  ASSERT_TRUE(while_searching);
  EXPECT_EQ(*while_searching, kSearching);
  EXPECT_EQ(thumbnails_while_searching, 6) << "thumbnails appear as images are admitted";
  EXPECT_EQ(limit_while_searching, QStringLiteral("30")) << "lowered to the number of results";
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Buttons(), kDone);
  // The space of the query travels as %20, not as a plus sign.
  EXPECT_EQ(site_.Requests().front().target, "/search/?l=deriv&ct=0&page=1&q=chat%20noir");
  EXPECT_EQ(site_.Targets().back(), "/search/?l=deriv&ct=0&page=2&q=chat%20noir");

  // Seven admitted, five to a row, each fitted into 100 x 84.
  ASSERT_EQ(Thumbnails()->Count(), 7);
  // The smaller of the two ratios sets the scale. 640 x 480: 100/640 is less than 84/480, giving
  // 100 x 75. 200 x 400: 84/400 = 0.21, giving 42 x 84. 200 x 200: 84/200 = 0.42, giving 84 x 84.
  EXPECT_EQ(Thumbnail(0).size(), QSize(100, 75));
  EXPECT_EQ(Thumbnail(1).size(), QSize(42, 84));
  EXPECT_EQ(Thumbnail(2).size(), QSize(84, 84));
  const auto rect = [this](int row) {
    return Thumbnails()->visualRect(Thumbnails()->model()->index(row, 0));
  };
  // Rows 0 to 4 share the first line, and row 5 starts the second at the left edge.
  EXPECT_EQ(rect(4).top(), rect(0).top());
  EXPECT_GT(rect(4).left(), rect(3).left());
  EXPECT_GT(rect(5).top(), rect(0).top());
  EXPECT_EQ(rect(5).left(), rect(0).left());
  const TileLibrary& library = Doc().Library();
  ASSERT_EQ(library.Count(), 7);
  // A row's tooltip is the name of the library entry with the same number, so the list and the
  // library must keep the same order.
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(Thumbnails()->model()->index(row, 0).data(Qt::ToolTipRole).toString().toStdString(),
              library.Name(row))
        << row;
  }

  // The size expected of the mosaic, worked out from the source's 64 x 48 and the settings in
  // force before the click replaces the picture.
  const MosaicGrid grid = ComputeMosaicGrid(64, 48, Settings().Settings());
  QTest::mouseClick(Choose(), Qt::LeftButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(Window().isVisible());
  // Unlike a plain close, choosing the images does not bring the settings back.
  EXPECT_FALSE(Settings().isVisible());
  EXPECT_TRUE(Button("btnUndo")->isEnabled()) << "the mosaic can be undone";
  EXPECT_TRUE(Button("btnSave")->isEnabled());
  EXPECT_EQ(Working().PictureWidth(), grid.CanvasWidth);
  EXPECT_EQ(Working().PictureHeight(), grid.CanvasHeight);
  for (int i = 0; i < library.Count(); ++i) EXPECT_FALSE(library.IsPlaceholder(i)) << i;
}

// Enter in the query box is "OK": it searches when "OK" is enabled, and does nothing when it is
// not.
TEST_F(WebSearchWindowTest, EnterInTheQueryStartsTheSearchWhenOkCould) {
  site_.SetPage(1, {200, ResultPage("1", {site_.Image("a", 300, 300)}), "text/html", {}, {}});
  ShowWindow();
  QTest::keyClicks(Query(), QStringLiteral("chat"));
  QTest::keyClick(Query(), Qt::Key_Return);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(site_.Requests().empty());
  EXPECT_EQ(site_.Requests().front().target, "/search/?l=deriv&ct=0&page=1&q=chat");
  EXPECT_EQ(Thumbnails()->Count(), 1);
  ASSERT_EQ(Buttons(), kDone);

  // The count is taken before the key, as an unchanged count is what shows that no search began.
  // The line edit treats Return and the keypad's Enter alike.
  const std::size_t requests = site_.Requests().size();
  QTest::keyClick(Query(), Qt::Key_Enter);
  EXPECT_EQ(site_.Requests().size(), requests) << "OK is disabled after a finished search";
  EXPECT_EQ(Thumbnails()->Count(), 1);
  EXPECT_EQ(Buttons(), kDone);
}

TEST_F(WebSearchWindowTest, AFailedSearchSaysWhyInFrenchAndMayBeRetried) {
  const std::string host = "127.0.0.1 : ";
  struct Case {
    Reply first_page;
    std::string message;
  };
  // Three ways to fail: a redirection, which is not followed and whose status line is quoted; a
  // good status with a result count, "1,234", that is not accepted, so only the host is named; and
  // a 503, reported as a refusal that may pass.
  const std::vector<Case> cases = {
      {{302, "", "text/html", {{"Location", "/elsewhere"}}, {}},
       "Le site ne répond pas comme attendu (" + host + "HTTP/1.1 302 Found)."},
      {{200, ResultPage("1,234", {site_.Image("a", 300, 300)}), "text/html", {}, {}},
       "Le site ne répond pas comme attendu (127.0.0.1)."},
      {{503, "", "text/html", {}, {}},
       "Le service a refusé la recherche (HTTP/1.1 503 Service Unavailable) ; réessayez plus "
       "tard."},
  };
  ShowWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each round must add exactly one message, so those of the round before are dropped.
    errors_.clear();
    site_.SetPage(1, c.first_page);
    Search(QStringLiteral("x"));
    EXPECT_EQ(errors_, QStringList{QString::fromStdString(c.message)});
    EXPECT_EQ(Buttons(), kReady) << "OK is enabled again, so the search may be retried";
    EXPECT_EQ(Find<QLabel>(Window(), "searchState")->text(),
              QStringLiteral("La recherche a échoué."));
    EXPECT_EQ(Thumbnails()->Count(), 0);
    EXPECT_TRUE(Doc().Library().Empty());
    Query()->clear();
  }

  // Retried once the site answers.
  errors_.clear();
  site_.SetPage(1, {200, ResultPage("1", {site_.Image("b", 300, 300)}), "text/html", {}, {}});
  // The last round emptied the query box, so this clicks "OK" directly and searches with no text
  // typed; the site's reply is set by page number.
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Buttons(), kDone);
  EXPECT_EQ(Thumbnails()->Count(), 1);

  // Nothing listening at the site's address.
  Window().close();
  Window().SetSiteAddress("http://127.0.0.1:9");
  Apply();
  Search(QStringLiteral("x"));
  EXPECT_EQ(errors_,
            QStringList{QStringLiteral(
                "Pas de connexion : vérifiez l'accès à Internet.\n(127.0.0.1 ne répond pas)")});
  EXPECT_EQ(Buttons(), kReady);
}

// The page lists a, the slow image, then b. The close comes at 150 ms, with a admitted and the
// slow image due after 400 ms. That image is let finish but not admitted, and b is never
// requested, so the library ends with a alone.
TEST_F(WebSearchWindowTest, ClosingTheWindowStopsTheSearchAfterTheImageUnderWay) {
  const std::string a = site_.Image("a", 200, 200);
  const std::string b = site_.Image("b", 200, 200);
  Reply slow = testing_site::JpegReply(200, 200);
  slow.delay = std::chrono::milliseconds(400);
  site_.SetFile("/img/slow.jpg", slow);
  // Answers every page alike. The strings are captured by value, so the reply does not depend on
  // this function's locals.
  site_.SetPages([a, b, slow_image = site_.Address("/img/slow.jpg")](int) {
    return Reply{200, ResultPage("100", {a, slow_image, b}), "text/html", {}, {}};
  });

  ShowWindow();
  QTimer::singleShot(150, &Window(), [this] { Window().close(); });
  Search(QStringLiteral("chat"));

  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Settings().isVisible());
  EXPECT_EQ(site_.Targets().back(), "/img/slow.jpg") << "nothing is asked for after the close";
  ASSERT_EQ(Doc().Library().Count(), 1);
  EXPECT_EQ(Doc().Library().Name(0), a);

  // Opened again, the window starts afresh: the thumbnail of a is gone and a search may start.
  Apply();
  ASSERT_TRUE(Window().isVisible());
  EXPECT_EQ(Buttons(), kReady);
  EXPECT_EQ(Thumbnails()->Count(), 0);
  EXPECT_EQ(Limit()->text(), QStringLiteral("50"));
}

TEST_F(WebSearchWindowTest, ASearchWithoutImagesEndsDoneAndTheMosaicReportsTheEmptyLibrary) {
  site_.SetPages([](int) { return Reply{200, ResultPage("0", {}), "text/html", {}, {}}; });
  ShowWindow();
  Search(QStringLiteral("nothing at all"));
  EXPECT_TRUE(errors_.isEmpty());
  EXPECT_EQ(Buttons(), kDone);
  // The site announces 0 results, but the box's minimum is 1, so the lowered limit stops there.
  EXPECT_EQ(Limit()->text(), QStringLiteral("1"));

  // An empty result may still be "chosen": the mosaic step is what reports the empty library. The
  // window closes all the same, and the picture stays as it was, 64 wide with nothing to undo or
  // save.
  QTest::mouseClick(Choose(), Qt::LeftButton);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0], QStringLiteral("Aucune image à assembler : la liste des images est vide."))
      << errors_[0].toStdString();
  EXPECT_FALSE(Window().isVisible());
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
  EXPECT_FALSE(Button("btnSave")->isEnabled());
  EXPECT_EQ(Working().PictureWidth(), 64);
}

// The same window searching Wikimedia Commons, whose API is a double on 127.0.0.1.
class CommonsWindowTest : public WebSearchWindowTest {
 protected:
  // The base fixture first chooses the photo site; this then moves to entry 0 and points its API
  // at the test's own server, so no request leaves for the real service.
  void SetUp() override {
    WebSearchWindowTest::SetUp();
    Find<QComboBox>(Window(), "providerBox")->setCurrentIndex(0);
    ASSERT_EQ(Window().Provider(), WebProvider::kCommons);
    Window().SetApiAddress(WebProvider::kCommons, commons_.CommonsApi());
  }
  // `count` files whose thumbnails each take `delay` to come.
  void ServeFiles(int count, std::chrono::milliseconds delay = {}) {
    std::vector<testing_library::Json> pages;
    for (int i = 0; i < count; ++i) {
      const std::string target = "/thumb/" + std::to_string(i) + ".jpg";
      Reply thumb = testing_site::JpegReply(330, 248);
      thumb.delay = delay;
      commons_.SetFile(target, thumb);
      testing_library::CommonsFile file{i + 1, "Chat " + std::to_string(i) + ".jpg",
                                        commons_.Address(target)};
      // One file with a licence of its own shows that credits are kept for each image and not once
      // for the whole search.
      if (i == 0) file.licence = "CC BY 4.0";
      pages.push_back(testing_library::CommonsPage(file));
    }
    // Each request to the API gets the full list, whatever its parameters. The list is copied into
    // the handler because it is called after this function has returned.
    commons_.Route(testing_library::kCommonsPath, [pages](const httplib::Request&) {
      return testing_library::JsonReply(testing_library::CommonsAnswer(pages));
    });
  }
  QString State() { return Find<QLabel>(Window(), "searchState")->text(); }
  QPushButton* Stop() { return Find<QPushButton>(Window(), "stopButton"); }

  testing_library::ImageLibrary commons_;
};

TEST_F(CommonsWindowTest, TheMosaicOfCommonsImagesIsSavedWithItsCredits) {
  ServeFiles(3, std::chrono::milliseconds(300));
  ShowWindow();
  // What the state's line and the stop button show while the search runs.
  QStringList states;
  bool stop_while_searching = false;
  QTimer watch;
  // Samples the window every 20 ms while Search() waits. Only changes of text are kept, and one
  // sight of the enabled stop button is enough. The 300 ms each thumbnail takes holds a count on
  // screen for many samples; without a delay it could pass unseen between two.
  QObject::connect(&watch, &QTimer::timeout, &Window(), [&] {
    if (states.isEmpty() || states.back() != State()) states << State();
    stop_while_searching = stop_while_searching || Stop()->isEnabled();
  });
  watch.start(20);
  Search(QStringLiteral("chat noir"));
  watch.stop();

  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(states.contains(QStringLiteral("Recherche en cours… 0 images retenues")))
      << states.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(states.contains(QStringLiteral("Recherche en cours… 2 images retenues")))
      << states.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(stop_while_searching);
  EXPECT_FALSE(Stop()->isEnabled());
  EXPECT_EQ(State(), QStringLiteral("Recherche terminée : 3 images retenues"));
  EXPECT_EQ(Buttons(), kDone);
  ASSERT_EQ(Window().Credits().size(), 3u);
  // The user's words are sent after a filter that asks for bitmap files only.
  EXPECT_EQ(commons_.ApiHits().at(0).Param("gsrsearch"), "filetype:bitmap chat noir");

  QTest::mouseClick(Choose(), Qt::LeftButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // The window's credits belong to the images found, the document's to the picture being shown.
  // They agree here because the 20 x 20 cells are enough to use all three images.
  ASSERT_EQ(Doc().PictureCredits().size(), 3u) << "400 cells lay all three images";

  // The credits file takes the picture's name with its extension replaced: chats.jpg gives
  // chats.credits.txt.
  Save(folder_.filePath(QStringLiteral("chats.jpg")));
  const QString credits = folder_.filePath(QStringLiteral("chats.credits.txt"));
  ASSERT_TRUE(QFile::exists(credits));
  EXPECT_EQ(Main().Status().PanelText(0),
            QStringLiteral("Crédits des images enregistrés dans chats.credits.txt"));
  QFile file(credits);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Chat 0 — Jean Dupont — CC BY 4.0")));
  EXPECT_TRUE(text.contains(QStringLiteral("Chat 2 — Jean Dupont — CC BY-SA 4.0")));

  // Undone, the picture is the photo again, which owes nothing; redone, the mosaic and its
  // credits come back and are saved beside it again.
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Doc().PictureCredits().empty());
  Save(folder_.filePath(QStringLiteral("photo-again.png")));
  EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("photo-again.credits.txt"))));
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Doc().PictureCredits().size(), 3u);
  Save(folder_.filePath(QStringLiteral("chats-again.png")));
  EXPECT_TRUE(QFile::exists(folder_.filePath(QStringLiteral("chats-again.credits.txt"))));

  // Another picture owes nothing: no credits file beside it.
  Open(Write(testing_images::Gradient(30, 30), QStringLiteral("other.png")));
  Save(folder_.filePath(QStringLiteral("other-saved.png")));
  EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("other-saved.credits.txt"))));
}

// Past 9500 pixels the images chosen make a poster: its credits are written beside it and listed
// on its page, and the picture, which the poster does not replace, owes nothing.
TEST_F(CommonsWindowTest, APosterOfCommonsImagesListsTheirCreditsOnItsPage) {
  // ShowWindow() is not used here, since a poster needs another picture and the poster settings
  // before Apply().
  ServeFiles(3);
  const Image picture = testing_images::Gradient(400, 20);
  Open(Write(picture, QStringLiteral("wide.png")));
  Click("btnMosaique");
  ChooseKind(2);
  ChoosePosterPrint();
  Apply();
  ASSERT_TRUE(Window().isVisible());
  Search(QStringLiteral("chat noir"));
  ASSERT_EQ(Window().Credits().size(), 3u);
  // A cancelled file dialog leaves the search's images to be chosen again.
  QTest::mouseClick(Choose(), Qt::LeftButton);
  EXPECT_EQ(poster_asks_, 1);
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ(Thumbnails()->Count(), 3);
  EXPECT_EQ(Buttons(), kDone);
  // Until now no answer was set, which stands for a cancelled dialog. With a file name given, the
  // same images go through on the second click without another search.
  poster_answer_ = {folder_.filePath(QStringLiteral("chats.dzi")), TiffCompression::kJpeg};
  QTest::mouseClick(Choose(), Qt::LeftButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(poster_asks_, 2);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Main().View().ShowsPoster());
  EXPECT_EQ(Main().Status().PanelText(0),
            QStringLiteral("Poster enregistré : chats.dzi ; crédits des images enregistrés dans "
                           "chats.credits.txt"));
  QFile credits(folder_.filePath(QStringLiteral("chats.credits.txt")));
  ASSERT_TRUE(credits.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(credits.readAll())
                  .contains(QStringLiteral("Chat 0 — Jean Dupont — CC BY 4.0")));
  QFile page(folder_.filePath(QStringLiteral("chats.html")));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  // The page stands beside the poster under the same name, chats.html for chats.dzi, and must cite
  // each image by its title.
  for (const char* title : {"Chat 0", "Chat 1", "Chat 2"}) {
    EXPECT_TRUE(html.contains(QStringLiteral("<cite>%1</cite>").arg(QLatin1String(title))))
        << title;
  }
  // The poster is only a file and a view: the working picture keeps its pixels, and no undo step
  // is added.
  EXPECT_EQ(Working().Picture().Base(), picture);
  EXPECT_TRUE(Doc().PictureCredits().empty());
  EXPECT_FALSE(Doc().CanUndo());
}

TEST_F(CommonsWindowTest, StopKeepsWhatWasAdmittedAndALimitedServiceIsNamed) {
  ServeFiles(40, std::chrono::milliseconds(100));
  ShowWindow();
  QTimer::singleShot(450, &Window(), [&] { QTest::mouseClick(Stop(), Qt::LeftButton); });
  // Times the whole search, which is the length of the Search() call. Forty thumbnails of 100 ms
  // would take 4 s one by one; the two seconds in the message below correspond to two at a time.
  QElapsedTimer clock;
  clock.start();
  Search(QStringLiteral("chat"));
  EXPECT_LT(clock.elapsed(), 1500) << "forty images would take two seconds";
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // How many come before the stop depends on timing, so only the bounds are fixed, and the state's
  // text is compared with the count really shown.
  const int admitted = Thumbnails()->Count();
  EXPECT_GT(admitted, 0);
  EXPECT_LT(admitted, 40);
  EXPECT_EQ(State(), QStringLiteral("Recherche arrêtée : %1 images retenues").arg(admitted));
  EXPECT_EQ(Buttons(), std::make_pair(true, true)) << "search again, or choose these";
  EXPECT_EQ(Doc().Library().Count(), admitted);

  // A service that asks for ten minutes is not waited for; the library keeps the last search's.
  commons_.Route(testing_library::kCommonsPath, [](const httplib::Request&) {
    return Reply{429, "", "text/plain", {{"Retry-After", "600"}}, {}};
  });
  errors_.clear();
  // Clicks "OK" without typing, as the box still holds "chat". The 600 s of the Retry-After header
  // must come back in the message at once.
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(errors_,
            QStringList{QStringLiteral("Le service limite les requêtes ; réessayez dans 600 s.")});
  EXPECT_EQ(Buttons(), kReady);
  // A failed search leaves the library as it was, though "Choisir ces images" is disabled again.
  EXPECT_EQ(Doc().Library().Count(), admitted);
}

// The main window's stop button and Escape stop a search as they stop the document's jobs; the
// stop button shows only while the search runs.
TEST_F(CommonsWindowTest, TheMainWindowsStopAndEscapeStopASearch) {
  ServeFiles(40, std::chrono::milliseconds(100));
  ShowWindow();
  // Both windows have a button of this name; this is the main window's, not the one Stop()
  // returns.
  auto* main_stop = Find<QAbstractButton>(Main(), "stopButton");
  // The second round needs no reopening, because a stopped search leaves "OK" enabled.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "stop button");
    bool shown = false;
    QTimer::singleShot(450, &Window(), [&] {
      // Read before the stop is sent, since the button must be hidden again once the search ends.
      shown = main_stop->isVisible() && main_stop->isEnabled();
      if (escape) {
        QTest::keyClick(&Window(), Qt::Key_Escape);
      } else {
        QTest::mouseClick(main_stop, Qt::LeftButton);
      }
    });
    QElapsedTimer clock;
    clock.start();
    // The first round left "chat" in the box, and Search() adds to what is there.
    Query()->clear();
    Search(QStringLiteral("chat"));
    EXPECT_LT(clock.elapsed(), 1500) << "forty images would take two seconds";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
    const int admitted = Thumbnails()->Count();
    EXPECT_LT(admitted, 40);
    EXPECT_EQ(State(), QStringLiteral("Recherche arrêtée : %1 images retenues").arg(admitted));
    EXPECT_FALSE(main_stop->isVisible());
  }
}

}  // namespace
}  // namespace tesserine
