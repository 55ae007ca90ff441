// Every text of every window fits the control that shows it, at the screen scale the tests run
// at (they run at 1 and again at 2): labels, tick boxes, option buttons, push buttons and every
// item of a list box, as the closed box shows it once chosen, and what a numeric box shows.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTextDocument>

#include "app/about_window.h"
#include "app/drive_box.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/web_search_window.h"
#include "program_fixture.h"

namespace tesserine {
namespace {

// A text that does not fit, for the failure message.
struct Clipped {
  QString where;
  QString text;
  QSize needed;
  QSize available;
};

std::ostream& operator<<(std::ostream& out, const Clipped& c) {
  return out << c.where.toStdString() << " \"" << c.text.toStdString() << "\" needs "
             << c.needed.width() << " x " << c.needed.height() << ", has " << c.available.width()
             << " x " << c.available.height();
}

// The size `text` takes drawn in `widget`'s font within `width`, wrapped when `flags` say so.
QSize TextSize(const QWidget& widget, const QString& text, int width, int flags) {
  if (Qt::mightBeRichText(text)) {
    QTextDocument document;
    document.setDefaultFont(widget.font());
    document.setDocumentMargin(0);
    document.setHtml(text);
    if (flags & Qt::TextWordWrap) {
      document.setTextWidth(width);
    } else {
      document.adjustSize();
    }
    return document.size().toSize();
  }
  return QFontMetrics(widget.font())
      .boundingRect(QRect(0, 0, width, 100000), flags | Qt::TextShowMnemonic, text)
      .size();
}

// Walks the controls a window shows and keeps those whose text does not fit.
class TextChecker {
 public:
  explicit TextChecker(QString state) : state_(std::move(state)) {}

  void Walk(QWidget& window) {
    for (QWidget* control : window.findChildren<QWidget*>()) {
      // A list box's open list is a window of its own, which Qt widens to its items; a hidden
      // control's geometry is not laid out.
      if (control->window() != &window || !control->isVisibleTo(&window)) continue;
      const QString name = window.objectName() + QLatin1Char('/') + control->objectName();
      const QString where = state_ + QLatin1Char(' ') + name + QLatin1Char(' ') +
                            QString::fromLatin1(control->metaObject()->className());
      bool checked = true;
      if (auto* label = qobject_cast<QLabel*>(control)) {
        Label(where, *label);
      } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        TickBox(where, *static_cast<QAbstractButton*>(control));
      } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        PushButton(where, *button);
      } else if (qobject_cast<DriveBox*>(control)) {
        // Its items are the machine's mount points, of any length, not the window's words.
        checked = false;
      } else if (auto* box = qobject_cast<QComboBox*>(control)) {
        ListBox(where, *box);
      } else if (auto* spin = qobject_cast<SpinEdit*>(control)) {
        NumericBox(where, *spin);
      } else {
        checked = false;
      }
      if (checked) visited_.insert(name);
    }
  }

  const std::vector<Clipped>& Found() const { return clipped_; }
  const std::set<QString>& Visited() const { return visited_; }

 private:
  void Fits(const QString& where, const QWidget& widget, const QString& text, const QRect& area,
            int flags) {
    if (text.isEmpty()) return;
    const QSize needed = TextSize(widget, text, area.width(), flags);
    if (needed.width() > area.width() || needed.height() > area.height()) {
      clipped_.push_back({where, text, needed, area.size()});
    }
  }

  void Label(const QString& where, const QLabel& label) {
    // QLabel's own rule: a framed label without an indent of its own is indented by half an x.
    int indent = label.indent();
    if (indent < 0) {
      indent = label.frameWidth() > 0
                   ? QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x')) / 2
                   : 0;
    }
    const int margin = label.margin();
    QRect area = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    if (indent > 0) {
      const Qt::Alignment align = label.alignment();
      if (align & Qt::AlignLeft) area.setLeft(area.left() + indent);
      if (align & Qt::AlignRight) area.setRight(area.right() - indent);
      if (align & Qt::AlignTop) area.setTop(area.top() + indent);
      if (align & Qt::AlignBottom) area.setBottom(area.bottom() - indent);
    }
    Fits(where, label, label.text(), area, label.wordWrap() ? Qt::TextWordWrap : 0);
  }

  // The style's size of a tick box holds its mark, its text and the focus frame drawn around
  // the text: less room cuts the frame or the text.
  void TickBox(const QString& where, const QAbstractButton& box) {
    if (box.text().isEmpty()) return;
    const QSize needed = box.sizeHint();
    if (needed.width() > box.width() || needed.height() > box.height()) {
      clipped_.push_back({where, box.text(), needed, box.size()});
    }
  }

  void PushButton(const QString& where, const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QRect area = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    if (!button.icon().isNull()) area.setLeft(area.left() + button.iconSize().width() + 4);
    Fits(where, button, button.text(), area, 0);
  }

  void ListBox(const QString& where, const QComboBox& box) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QRect area = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                   QStyle::SC_ComboBoxEditField, &box);
    Fits(where + QStringLiteral(" (placeholder)"), box, box.placeholderText(), area, 0);
    for (int i = 0; i < box.count(); ++i) {
      QRect item_area = area;
      if (!box.itemIcon(i).isNull()) item_area.setLeft(area.left() + box.iconSize().width() + 4);
      Fits(where + QStringLiteral(" item %1").arg(i), box, box.itemText(i), item_area, 0);
    }
  }

  // What the box shows now, a figure or a word in place of its least value ("Sans limite").
  void NumericBox(const QString& where, const SpinEdit& box) {
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.frame = box.hasFrame();
    option.buttonSymbols = box.buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField |
                         QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect field =
        box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, &box);
    // The box's line edit keeps two pixels clear on either side of its text.
    Fits(where, box, box.text(), field.adjusted(2, 0, -2, 0), 0);
  }

  QString state_;
  std::vector<Clipped> clipped_;
  std::set<QString> visited_;
};

// The windows in the program's two languages.
class WindowTextsTest : public ProgramTest,
                        public ::testing::WithParamInterface<QLocale::Language> {
 protected:
  void SetUp() override {
    translations_ = std::make_unique<Translations>(QLocale(GetParam()));
    ProgramTest::SetUp();
  }
  void TearDown() override {
    program_.reset();
    translations_.reset();
  }
  std::unique_ptr<Translations> translations_;
};

TEST_P(WindowTextsTest, EveryTextFitsItsControl) {
  // The main window's strip that names a poster, with the button of a Deep Zoom page.
  const Image reduced(100, 5, MakeColour(10, 20, 30));
  Main().ShowPoster({folder_.filePath(QStringLiteral("a_poster_name.dzi")).toStdString(), 10000,
                     500, reduced, std::nullopt});
  std::vector<Clipped> clipped;
  std::set<QString> visited;
  // The settings window words its labels and its button after the kind of mosaic.
  for (int kind = -1; kind < 3; ++kind) {
    if (kind >= 0) ChooseKind(kind);
    TextChecker checker(kind < 0 ? QStringLiteral("at start:")
                                 : QStringLiteral("kind %1:").arg(kind));
    for (QWidget* window : std::initializer_list<QWidget*>{
             &Main(), &program_->Filters(), &Settings(), &program_->About(),
             &program_->FolderSource(), &program_->WebSearch()}) {
      checker.Walk(*window);
    }
    clipped.insert(clipped.end(), checker.Found().begin(), checker.Found().end());
    visited.insert(checker.Visited().begin(), checker.Visited().end());
  }
  for (const Clipped& c : clipped) ADD_FAILURE() << c;
  // The walk reaches the controls of each kind.
  for (const char* name : {"MainWindow/posterStripNote", "MainWindow/OpenPosterPageButton",
                           "MosaicSettingsWindow/CheckBox1", "MosaicSettingsWindow/RadioButton2",
                           "MosaicSettingsWindow/ComboBox2", "MosaicSettingsWindow/Button1",
                           "MosaicSettingsWindow/MaxUsesBox"}) {
    EXPECT_TRUE(visited.count(QString::fromLatin1(name))) << name;
  }
}

std::string LanguageName(const ::testing::TestParamInfo<QLocale::Language>& language) {
  return QLocale::languageToString(language.param).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowTextsTest,
                         ::testing::Values(QLocale::French, QLocale::English), LanguageName);

}  // namespace
}  // namespace tesserine
