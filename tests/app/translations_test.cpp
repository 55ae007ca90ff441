// On an English system the windows speak English: no text that a window shows is still a French
// text of the program that the translation has English for. That is what a text looked up in
// a context the translation does not have, or set without tr(), looks like on screen.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QXmlStreamReader>

#include "app/about_window.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/status_bar.h"
#include "app/web_search_window.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

// The French texts of the committed translation whose English differs from them, each as a
// pattern that matches the text once its %1, %2... are filled in.
std::vector<QRegularExpression> TranslatedFrenchTexts() {
  QFile file(QStringLiteral(TESSERINE_SOURCE_DIR "/src/app/translations/tesserine_en.ts"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  std::vector<QRegularExpression> texts;
  QXmlStreamReader reader(&file);
  QString source;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == QLatin1String("source")) {
      source = reader.readElementText();
    } else if (reader.name() == QLatin1String("translation")) {
      const bool finished = reader.attributes().value(QLatin1String("type")).isEmpty();
      const QString english = reader.readElementText();
      if (!finished || english == source) continue;
      QStringList parts = source.split(QRegularExpression(QStringLiteral("%\\d")));
      for (QString& part : parts) part = QRegularExpression::escape(part);
      const QString pattern = parts.join(QStringLiteral(".*"));
      texts.emplace_back(QRegularExpression::anchoredPattern(pattern),
                         QRegularExpression::DotMatchesEverythingOption);
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_GT(texts.size(), 100u) << "the translation was read";
  return texts;
}

std::string Listed(const QStringList& texts) {
  return texts.join(QLatin1Char('\n')).toStdString();
}

// Every text a user can see on `window` and its controls, each named by where it is.
std::vector<std::pair<QString, QString>> VisibleTexts(QWidget& window) {
  std::vector<std::pair<QString, QString>> texts;
  const auto add = [&texts](const QObject& where, const char* what, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    const QString name = where.objectName().isEmpty()
                             ? QString::fromLatin1(where.metaObject()->className())
                             : where.objectName();
    texts.emplace_back(name + QLatin1Char(' ') + QLatin1String(what), text);
  };
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    if (widget->isWindow()) add(*widget, "title", widget->windowTitle());
    add(*widget, "tool tip", widget->toolTip());
    add(*widget, "status tip", widget->statusTip());
    add(*widget, "what's this", widget->whatsThis());
    add(*widget, "accessible name", widget->accessibleName());
    for (const QAction* action : widget->actions()) {
      add(*action, "text", action->text());
      add(*action, "tool tip", action->toolTip());
      add(*action, "status tip", action->statusTip());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      add(*label, "text",
          Qt::mightBeRichText(label->text())
              ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
              : label->text());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(*button, "text", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(*group, "title", group->title());
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
      add(*box, "placeholder", box->placeholderText());
      for (int i = 0; i < box->count(); ++i) add(*box, "item", box->itemText(i));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      add(*edit, "text", edit->text());
      add(*edit, "placeholder", edit->placeholderText());
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      add(*spin, "special value", spin->specialValueText());
    }
    if (auto* status = qobject_cast<StatusBar*>(widget)) {
      for (int panel = 0; panel < StatusBar::kPanelCount; ++panel) {
        add(*status, "panel", status->PanelText(panel));
      }
    }
  }
  return texts;
}

class EnglishWindowsTest : public ProgramTest {
 protected:
  void SetUp() override {
    english_ = std::make_unique<Translations>(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(english_->English());
    ProgramTest::SetUp();
  }
  void TearDown() override {
    program_.reset();
    english_.reset();
  }

  // The French texts that `window` still shows.
  QStringList FrenchTexts(QWidget& window) {
    QStringList french;
    for (const auto& [where, text] : VisibleTexts(window)) {
      QString plain = text;
      plain.remove(QLatin1Char('&'));
      for (const QRegularExpression& source : french_) {
        if (source.match(text).hasMatch() || source.match(plain).hasMatch()) {
          french << where + QStringLiteral(": ") + text;
          break;
        }
      }
    }
    return french;
  }

  std::unique_ptr<Translations> english_;
  const std::vector<QRegularExpression> french_ = TranslatedFrenchTexts();
};

TEST_F(EnglishWindowsTest, NoWindowShowsAFrenchTextThatHasEnglish) {
  // A French text of the program on a label is seen, with its figures filled in too.
  QLabel probe(QStringLiteral("Recherche terminée : 12 images retenues"));
  probe.setObjectName(QStringLiteral("probe"));
  ASSERT_EQ(Listed(FrenchTexts(probe)), "probe text: Recherche terminée : 12 images retenues");

  Open(Write(testing_images::Gradient(64, 48), QStringLiteral("picture.png")));
  std::vector<QWidget*> windows = {&program_->Main(),     &program_->Splash(),
                                   &program_->Filters(),  &program_->MosaicSettings(),
                                   &program_->About(),    &program_->FolderSource(),
                                   &program_->WebSearch()};
  for (QWidget* window : windows) {
    window->show();
    EXPECT_EQ(Listed(FrenchTexts(*window)), "") << window->objectName().toStdString();
  }
  // The settings window's texts follow the kind chosen and the print size.
  for (int kind = 0; kind < 3; ++kind) {
    Settings().show();
    ChooseKind(kind);
    EXPECT_EQ(Listed(FrenchTexts(Settings())), "") << "kind " << kind;
  }
  Find<QGroupBox>(Settings(), "PrintGroup")->setChecked(true);
  EXPECT_EQ(Listed(FrenchTexts(Settings())), "") << "print size on";
}

}  // namespace
}  // namespace tesserine
