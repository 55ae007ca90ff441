// The desktop's message boxes as the program shows them: their caption, icon, texts and buttons,
// in the system's language.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "app/dialogs.h"
#include "app/error_text.h"
#include "app/help_address.h"
#include "app/help_window.h"
#include "app/main_window.h"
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

// The help window on screen, if any.
HelpWindow* ShownHelpWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* help = qobject_cast<HelpWindow*>(window);
    if (help != nullptr && help->isVisible()) return help;
  }
  return nullptr;
}

// The desktop's dialogs, with a browser that opens nothing: the help page shows in the program,
// with the page's title and text; with a browser that opens it, nothing else shows.
TEST(HelpFallbackTest, TheHelpPageShowsInTheProgramWhenNoBrowserOpens) {
  const QUrl help = HelpAddress();
  ASSERT_TRUE(help.isLocalFile()) << help.toString().toStdString();
  QList<QUrl> started;
  {
    const Dialogs opening = DesktopDialogs(
        [&](const QUrl& address, const std::function<void()>&) { started << address; });
    opening.OpenUrl(help);
    EXPECT_EQ(started, QList<QUrl>{help});
    EXPECT_EQ(ShownHelpWindow(), nullptr) << "the browser shows it";
  }

  const Dialogs failing =
      DesktopDialogs([](const QUrl&, const std::function<void()>& failed) { failed(); });
  failing.OpenUrl(help);
  HelpWindow* window = ShownHelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Aide de TESSERINE"));
  EXPECT_TRUE(
      window->Browser().toPlainText().contains(QStringLiteral("TESSERINE — aide en ligne")));
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  window->hide();
  failing.OpenUrl(help);
  EXPECT_EQ(ShownHelpWindow(), window) << "the one window shows again";
  window->hide();
}

// The program's help key and button, on a desktop without a browser, show the help window.
TEST(HelpFallbackTest, HelpInTheProgramShowsTheHelpWindowWhenNoBrowserOpens) {
  ProgramOptions options;
  options.dialogs =
      DesktopDialogs([](const QUrl&, const std::function<void()>& failed) { failed(); });
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  Program program(options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.Main().isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&program.Main()));
  QTest::keyClick(&program.Main(), Qt::Key_F1);
  HelpWindow* window = ShownHelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Aide de TESSERINE"));
}

// A launcher that fails once the dialogs are gone shows nothing; a web address that no browser
// opened is told in a warning box that names it.
TEST(HelpFallbackTest, LateFailuresShowNothingAndAWebAddressIsNamed) {
  std::function<void()> late;
  {
    const Dialogs dialogs =
        DesktopDialogs([&](const QUrl&, const std::function<void()>& failed) { late = failed; });
    dialogs.OpenUrl(HelpAddress());
  }
  ASSERT_TRUE(late);
  late();
  EXPECT_EQ(ShownHelpWindow(), nullptr);

  const Dialogs dialogs =
      DesktopDialogs([](const QUrl&, const std::function<void()>& failed) { failed(); });
  const ShownBox shown =
      Look([&] { dialogs.OpenUrl(QUrl(QStringLiteral("https://example.org/aide"))); });
  EXPECT_EQ(shown.icon, QMessageBox::Warning);
  EXPECT_EQ(shown.text,
            QStringLiteral("Aucun navigateur web n'a pu être ouvert pour afficher cette adresse."));
  EXPECT_EQ(shown.reason, QStringLiteral("https://example.org/aide"));
  EXPECT_EQ(ShownHelpWindow(), nullptr);
}

// A local page goes to xdg-open, whose exit status says whether a program showed it; here a
// stand-in on the PATH answers as xdg-open does on a desktop without a browser, and as one with.
TEST(HelpFallbackTest, TheDesktopsLauncherIsJudgedByItsExitStatus) {
  QTemporaryDir bin;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
  const QUrl page = HelpAddress();
  for (const int status : {3, 0}) {
    SCOPED_TRACE(status);
    QFile launcher(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly | QIODevice::Truncate));
    launcher.write(QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1\"\nexit %2\n")
                       .arg(bin.filePath(QStringLiteral("asked")))
                       .arg(status)
                       .toUtf8());
    launcher.close();
    launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(bin.filePath(QStringLiteral("asked")));
    bool failed = false;
    StartDesktopBrowser(page, [&] { failed = true; });
    // The launcher's process is the application's until it has ended.
    ASSERT_FALSE(qApp->findChildren<QProcess*>().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
    EXPECT_EQ(failed, status != 0);
    QFile written(bin.filePath(QStringLiteral("asked")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()).trimmed(), page.toString());
  }
  qputenv("PATH", path);
}

// Clicks the link that reads `text` in the window's page.
void ClickLink(const HelpWindow& window, const QString& text) {
  const QTextBrowser& browser = window.Browser();
  const QTextCursor found = browser.document()->find(text);
  ASSERT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor middle(browser.document());
  middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
  QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, browser.cursorRect(middle).center());
}

// In the help window, the page's links to its own parts and to the pages beside it are followed;
// a web address goes to the desktop's browser, and the page stays.
TEST(HelpWindowTest, FollowsThePagesLinksAndHandsWebAddressesOn) {
  QTemporaryDir folder;
  const auto write = [&](const char* name, const QString& html) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
  };
  QString filler;
  for (int i = 0; i < 200; ++i) filler += QStringLiteral("<p>Paragraphe %1</p>").arg(i);
  write("index.html",
        QStringLiteral("<html><head><title>Page un</title></head><body>"
                       "<p><a href=\"#fin\">Vers la fin</a> <a href=\"deux.html\">Page deux</a> "
                       "<a href=\"https://example.org/x\">Le site</a></p>%1"
                       "<p><a name=\"fin\"></a>La fin</p></body></html>")
            .arg(filler));
  write("deux.html",
        QStringLiteral("<html><head><title>Page deux</title></head><body>Deux</body></html>"));
  QList<QUrl> outside;
  HelpWindow window([&](const QUrl& address) { outside << address; });
  const QUrl index = QUrl::fromLocalFile(folder.filePath(QStringLiteral("index.html")));
  window.ShowPage(index);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Page un"));

  ClickLink(window, QStringLiteral("Le site"));
  EXPECT_EQ(outside, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
  EXPECT_EQ(window.Browser().source(), index);

  ClickLink(window, QStringLiteral("Vers la fin"));
  EXPECT_GT(window.Browser().verticalScrollBar()->value(), 0) << "scrolled to the part";
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Page un"));

  window.ShowPage(index);
  ClickLink(window, QStringLiteral("Page deux"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Page deux"));
  EXPECT_EQ(window.Browser().source(),
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("deux.html"))));
  EXPECT_EQ(outside.size(), 1);
}

}  // namespace
}  // namespace tesserine
