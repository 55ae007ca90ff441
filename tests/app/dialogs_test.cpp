// The desktop's message boxes as the program shows them: their caption, icon, texts and buttons,
// in the system's language.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/dialogs.h"
#include "app/error_text.h"
#include "app/program.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

struct ShownBox {
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QString reason;
  QStringList buttons;
};

// Runs `show`, which opens a modal box, and returns what the box showed; it is closed with OK.
ShownBox Look(const std::function<void()>& show) {
  ShownBox shown;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = true;
    shown = {box->windowTitle(), box->icon(), box->text(), box->informativeText(), {}};
    for (QAbstractButton* button : box->buttons()) {
      shown.buttons << button->text().remove(QLatin1Char('&'));
    }
    box->accept();
  });
  show();
  EXPECT_TRUE(seen) << "no box was shown";
  return shown;
}

TEST(MessageBoxTest, ErrorsAndProblemsCarryTheirIconUnderTheProgramsCaption) {
  const Dialogs dialogs = DesktopDialogs();
  struct Case {
    const char* what;
    std::function<void()> show;
    QMessageBox::Icon icon;
    const char* reason;
  };
  const Case cases[] = {
      {"error", [&] { dialogs.ShowError(nullptr, QStringLiteral("Texte.")); },
       QMessageBox::Critical, ""},
      {"problem", [&] { dialogs.ShowMessage(nullptr, QStringLiteral("Texte.")); },
       QMessageBox::Warning, ""},
      {"problem with its reason",
       [&] {
         dialogs.ShowWarning(nullptr, QStringLiteral("Texte."), QStringLiteral("Parce que."));
       },
       QMessageBox::Warning, "Parce que."},
      {"error at the event loop", [] { ShowErrorBox(nullptr, QStringLiteral("Texte.")); },
       QMessageBox::Critical, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShownBox shown = Look(c.show);
    EXPECT_EQ(shown.title, QStringLiteral("TESSERINE Free Edition"));
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.text, QStringLiteral("Texte."));
    EXPECT_EQ(shown.reason, QString::fromUtf8(c.reason));
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
  }
}

// The words of the error box and the buttons that Qt draws follow the system's language; the
// caption is the program's title in every language.
TEST(MessageBoxTest, TheErrorBoxSpeaksTheSystemsLanguage) {
  struct Case {
    QLocale locale;
    const char* text;
    const char* cancel;
  };
  for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates),
                             "The file “photo.jpg” cannot be found.", "Cancel"},
                        Case{QLocale(QLocale::French, QLocale::France),
                             "Le fichier « photo.jpg » est introuvable.", "Annuler"}}) {
    SCOPED_TRACE(c.cancel);
    const Translations translations(c.locale);
    const Dialogs dialogs = DesktopDialogs();
    const Error missing(ErrorKind::kFileNotFound, "no such file", {"/home/u/photo.jpg"});
    const ShownBox shown = Look([&] { RunCommand(dialogs, nullptr, [&] { throw missing; }); });
    EXPECT_EQ(shown.title, QStringLiteral("TESSERINE Free Edition"));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
              QString::fromUtf8(c.cancel));
  }
}

// Every kind of error that the program words has its English words.
TEST(MessageBoxTest, EveryWordedErrorHasEnglishWords) {
  const std::vector<std::string> args = {"/home/u/photo.jpg", "12", "34"};
  for (const ErrorKind kind :
       {ErrorKind::kFileNotFound, ErrorKind::kNotRegularFile, ErrorKind::kUnreadableFile,
        ErrorKind::kTruncatedFile, ErrorKind::kCorruptFile, ErrorKind::kUnknownFormat,
        ErrorKind::kPictureTooLarge, ErrorKind::kOutOfMemory, ErrorKind::kCannotWrite,
        ErrorKind::kDiskFull, ErrorKind::kNoPictureInFolder, ErrorKind::kFolderNotFound,
        ErrorKind::kFolderNotReadable, ErrorKind::kNoReadableTile, ErrorKind::kNoNetwork,
        ErrorKind::kRateLimited, ErrorKind::kSiteRefused, ErrorKind::kUnexpectedReply,
        ErrorKind::kMissingModule}) {
    const Error error(kind, "English message", args);
    const QString french = ErrorText(error);
    QString english;
    {
      const Translations translations(QLocale(QLocale::English, QLocale::UnitedKingdom));
      english = ErrorText(error);
    }
    EXPECT_NE(english.toStdString(), french.toStdString()) << "kind " << static_cast<int>(kind);
    EXPECT_NE(french.toStdString(), "English message.") << "kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tesserine
