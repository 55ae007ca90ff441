/*
 * Offers the filters by name and runs the chosen one on the document's picture. Choosing or typing
 * in the box enables the button; a click looks the shown text up among the entries and turns its
 * position into a filter kind. The list order must therefore match FilterAt. The window hides
 * itself once the filter has run.
 */
#include "app/filter_window.h"

#include <QComboBox>
#include <QPushButton>

#include "app/document_adapter.h"
#include "filters/filters.h"

namespace tesserine {
namespace {

// The entries, in the order of the filters they run.
constexpr const char* kEntries[kFilterCount] = {
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Ajustement automatique du gain"),
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Ajustement de la netteté"),
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Ajustement des couleurs"),
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Désentrelacement (Artefact Jpeg)"),
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Correction automatique du gamma"),
    QT_TRANSLATE_NOOP("tesserine::FilterWindow", "Balance automatique des blancs"),
};

}  // namespace

FilterWindow::FilterWindow(DocumentAdapter& document, ProgressHost& host, const Dialogs& dialogs,
                           QWidget* parent)
    : ToolWindow(tr("Filtres graphiques"), QSize(266, 66), parent),
      document_(document),
      host_(host),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("FilterWindow"));

  filterBox_ = new QComboBox(this);
  filterBox_->setObjectName(QStringLiteral("ComboBox1"));
  filterBox_->setGeometry(8, 8, 250, 21);
  filterBox_->setEditable(true);
  // A typed text only ever chooses an entry it spells; it is never added to the list.
  filterBox_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* entry : kEntries) filterBox_->addItem(tr(entry));
  // Deselecting also clears the edit text, so the prompt has to be set afterwards.
  filterBox_->setCurrentIndex(-1);
  filterBox_->setEditText(tr(kPrompt));

  applyButton_ = new QPushButton(tr("Appliquer"), this);
  applyButton_->setObjectName(QStringLiteral("Button1"));
  applyButton_->setGeometry(8, 35, 250, 25);
  applyButton_->setEnabled(false);

  // Connected after the box is filled, as the setup above emits these same signals and would
  // enable the button.
  connect(filterBox_, &QComboBox::editTextChanged, this, &FilterWindow::onFilterChosen);
  connect(filterBox_, &QComboBox::currentIndexChanged, this, &FilterWindow::onFilterChosen);
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { onApplyClicked(); }); });
}

// Goes by the text and not by currentIndex(), so a name typed by hand counts too; the match is
// exact, case included.
int FilterWindow::SelectedIndex() const {
  return filterBox_->findText(filterBox_->currentText());
}

void FilterWindow::onFilterChosen() {
  applyButton_->setEnabled(true);
}

void FilterWindow::onApplyClicked() {
  if (const std::optional<FilterKind> kind = FilterAt(SelectedIndex())) {
    if (document_.Doc().ApplyFilter(*kind, host_) == FilterOutcome::kNoInterlacing &&
        dialogs_.Beep) {
      dialogs_.Beep();
    }
  }
  // Reached as well when no entry matched; an exception from the filter skips it and leaves the
  // window open.
  hide();
}

}  // namespace tesserine
