// Nothing is lost: a picture with changes not saved is saved first or let go at the user's word
// before another replaces it or the program ends; what Enregistrer and Enregistrer sous write, the
// name the save dialog suggests, and what the title and the status bar say of it.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>

#include "app/gauge.h"
#include "app/status_bar.h"
#include "filters/filters.h"
#include "imaging/error.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UnsavedChangesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    photo_ = Write(Gradient(64, 48), QStringLiteral("a.png"));
    other_ = Write(Gradient(30, 20), QStringLiteral("b.png"));
  }

  // The photo opened and filtered: a picture with changes not saved.
  void Change() {
    save_changes_answer_ = SaveChangesAnswer::kDiscard;
    Open(photo_);
    ASSERT_EQ(Working().PictureWidth(), 64);
    Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
    ASSERT_TRUE(Doc().Modified());
    save_questions_.clear();
    save_suggestions_.clear();
  }

  QAction* RecentEntry(const QString& path) {
    for (QAction* entry : Find<QMenu>(Main(), "menuRecent")->actions()) {
      if (entry->toolTip() == path) return entry;
    }
    ADD_FAILURE() << "no recent entry for " << path.toStdString();
    return nullptr;
  }

  QString photo_;
  QString other_;
};

TEST_F(UnsavedChangesTest, EachAnswerForEachWayThePictureGoes) {
  enum class Way { kOpenCommand, kRecentFile, kDrop, kClose };
  struct Case {
    SaveChangesAnswer answer;
    const char* save_as;  // the save dialog's answer; empty for cancelled
    bool goes;
    const char* what;
  };
  const Case cases[] = {
      {SaveChangesAnswer::kSave, "saved.png", true, "saved, then gone"},
      {SaveChangesAnswer::kSave, "", false, "save dialog cancelled"},
      {SaveChangesAnswer::kSave, "saved.xyz", false, "the save failed"},
      {SaveChangesAnswer::kDiscard, "", true, "let go"},
      {SaveChangesAnswer::kCancel, "", false, "kept"},
  };
  Open(other_);  // in the recent files from now on
  for (const Way way : {Way::kOpenCommand, Way::kRecentFile, Way::kDrop, Way::kClose}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.what);
      if (!Main().isVisible()) {
        Main().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
      }
      Change();
      const Image changed = Working().Picture().Base();
      const QString saved =
          *c.save_as ? folder_.filePath(QString::fromLatin1(c.save_as)) : QString();
      if (!saved.isEmpty()) QFile::remove(saved);
      save_changes_answer_ = c.answer;
      save_answer_ = saved;
      errors_.clear();
      const int ends = end_requests_;

      switch (way) {
        case Way::kOpenCommand:
          Open(other_);
          break;
        case Way::kRecentFile:
          RecentEntry(other_)->trigger();
          ASSERT_TRUE(WaitFor([&] { return !save_questions_.isEmpty(); }));
          QCoreApplication::processEvents();
          break;
        case Way::kDrop: {
          QMimeData data;
          data.setUrls({QUrl::fromLocalFile(other_)});
          ASSERT_TRUE(Drop(data));
          ASSERT_TRUE(WaitFor([&] { return !save_questions_.isEmpty(); }));
          QCoreApplication::processEvents();
          break;
        }
        case Way::kClose:
          Main().close();
          break;
      }

      EXPECT_EQ(
          save_questions_,
          QStringList{QStringLiteral("Enregistrer les modifications de l'image « a.png » ?")});
      EXPECT_EQ(save_suggestions_.size(), c.answer == SaveChangesAnswer::kSave ? 1 : 0);
      if (!saved.isEmpty()) {
        EXPECT_EQ(QFile::exists(saved), c.goes);
      }
      const bool save_fails = QString::fromLatin1(c.save_as).endsWith(QLatin1String(".xyz"));
      EXPECT_EQ(errors_.size(), save_fails ? 1 : 0);
      if (way == Way::kClose) {
        EXPECT_EQ(end_requests_, ends + (c.goes ? 1 : 0));
        EXPECT_EQ(Main().isVisible(), !c.goes);
      } else {
        EXPECT_EQ(end_requests_, ends);
        EXPECT_EQ(Working().PictureWidth(), c.goes ? 30 : 64);
      }
      if (!c.goes) {
        EXPECT_EQ(Working().Picture().Base(), changed);
        EXPECT_TRUE(Doc().Modified());
      }
      if (c.goes && c.answer == SaveChangesAnswer::kSave) {
        const std::optional<Image> written = ReadImageFile(saved.toStdString());
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, changed);
      }
    }
  }
}

TEST_F(UnsavedChangesTest, APictureAsOpenedOrSavedGoesWithoutAQuestion) {
  Open(photo_);
  Open(other_);  // opened, unchanged
  Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
  Click("btnUndo");  // back to the picture as opened
  Open(photo_);
  Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
  Save(folder_.filePath(QStringLiteral("kept.png")));
  Open(other_);
  EXPECT_TRUE(Main().close());
  EXPECT_TRUE(save_questions_.isEmpty()) << save_questions_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(end_requests_, 1);
}

// Closed while a job runs on a picture with changes not saved: the job stops, then the question
// comes, when the picture can be saved.
TEST_F(UnsavedChangesTest, ClosingDuringAJobStopsItThenAsks) {
  Change();
  const Image changed = Working().Picture().Base();
  save_changes_answer_ = SaveChangesAnswer::kCancel;
  bool closed = false;
  const auto connection = QObject::connect(&Main().Progress(), &Gauge::PositionChanged, [&](int) {
    if (closed) return;
    closed = true;
    EXPECT_FALSE(Main().close()) << "not closed while the job runs";
  });
  MakeMosaic();
  QObject::disconnect(connection);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(WaitFor([&] { return !save_questions_.isEmpty(); }));
  EXPECT_EQ(Working().Picture().Base(), changed) << "the mosaic was stopped";
  EXPECT_FALSE(Doc().Busy());
  EXPECT_TRUE(Main().isVisible());
  EXPECT_EQ(end_requests_, 0);

  save_changes_answer_ = SaveChangesAnswer::kDiscard;
  EXPECT_TRUE(Main().close());
  EXPECT_EQ(save_questions_.size(), 2);
  EXPECT_EQ(end_requests_, 1);
}

// Enregistrer asks for a file the first time; once the window wrote a file, it writes that one
// again without a question while it is the document's, never the photo as opened.
TEST_F(UnsavedChangesTest, SaveWritesTheFileSavedInThisSessionAgainButNeverThePhoto) {
  const QByteArray photo_bytes = Contents(photo_);
  const QString out = folder_.filePath(QStringLiteral("out.png"));
  Change();
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("a.png* - TESSERINE"));

  save_answer_ = out;
  Click("btnSave");
  ASSERT_EQ(save_suggestions_.size(), 1) << "the first save asks";
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("out.png - TESSERINE"));
  EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Enregistré : out.png"));

  Doc().ApplyFilter(FilterKind::kSharpen, Main().Host());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("out.png* - TESSERINE"));
  save_answer_.clear();  // a dialog would cancel
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(save_suggestions_.size(), 1) << "written again without a question";
  const std::optional<Image> written = ReadImageFile(out.toStdString());
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, Working().Picture().Base());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("out.png - TESSERINE"));

  // Enregistrer sous always asks.
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(save_suggestions_.size(), 2);

  // The photo opened again, or the saved file opened as a photo: the dialog comes back.
  for (const QString& opened : {photo_, out}) {
    Open(opened);
    Doc().ApplyFilter(FilterKind::kSharpen, Main().Host());
    const QByteArray before = Contents(opened);
    const qsizetype asked = save_suggestions_.size();
    Click("btnSave");
    EXPECT_EQ(save_suggestions_.size(), asked + 1) << opened.toStdString();
    EXPECT_EQ(Contents(opened), before) << opened.toStdString();
  }
  EXPECT_EQ(Contents(photo_), photo_bytes);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UnsavedChangesTest, TheTitleMarksChangesUntilSavedOrUndone) {
  Open(photo_);
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("a.png - TESSERINE"));
  MakeMosaic();
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("a.png* - TESSERINE"));
  Click("btnUndo");
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("a.png - TESSERINE"));
  Main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  QTest::keyClick(&Main(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("a.png* - TESSERINE"));
  Save(folder_.filePath(QStringLiteral("m.jpg")));
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("m.jpg - TESSERINE"));
}

// The save dialog opens beside the photo with a name that overwrites neither it nor an earlier
// save: NAME-mosaique.jpg for a mosaic, NAME-modifie for any other picture, numbered when taken.
TEST_F(UnsavedChangesTest, TheSaveDialogSuggestsANameBesideThePhoto) {
  const auto suggested = [this] {
    save_answer_.clear();
    Click("btnSave");
    return save_suggestions_.isEmpty() ? QString() : save_suggestions_.takeLast();
  };
  const auto beside = [this](const char* name) {
    return folder_.filePath(QString::fromUtf8(name));
  };
  Change();
  EXPECT_EQ(suggested(), beside("a-modifie.png"));
  MakeMosaic();
  EXPECT_EQ(suggested(), beside("a-mosaique.jpg"));
  Write(Gradient(4, 4), QStringLiteral("a-mosaique.jpg"));
  EXPECT_EQ(suggested(), beside("a-mosaique-2.jpg"));
  Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
  EXPECT_EQ(suggested(), beside("a-mosaique-2.jpg")) << "a filtered mosaic is a mosaic";
  Click("btnUndo");
  Click("btnUndo");
  EXPECT_EQ(suggested(), beside("a-modifie.png")) << "back to the filtered photo";
  QTest::keyClick(&Main(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(suggested(), beside("a-mosaique-2.jpg"));
  Click("btnUndo");
  Doc().ApplyFilter(FilterKind::kSharpen, Main().Host());
  EXPECT_EQ(suggested(), beside("a-modifie.png")) << "the mosaic's branch is gone";
}

TEST_F(UnsavedChangesTest, StatusTellsOfSavesAndOfStoppedWork) {
  Change();
  Save(folder_.filePath(QStringLiteral("saved.jpg")));
  EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Enregistré : saved.jpg"));
  // A stop with no work running says nothing.
  Main().Stop();
  EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Enregistré : saved.jpg"));

  // A filter stopped with Escape.
  bool stopped = false;
  const auto connection = QObject::connect(&Main().Progress(), &Gauge::PositionChanged, [&](int) {
    if (stopped || !Doc().Busy()) return;
    stopped = true;
    QTest::keyClick(&Main(), Qt::Key_Escape);
  });
  EXPECT_THROW(Doc().ApplyFilter(FilterKind::kSharpen, Main().Host()), Error);
  QObject::disconnect(connection);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Travail arrêté"));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace tesserine
