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

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(8, 8, 250, 21);
  ComboBox1->setEditable(true);
  // A typed text only ever chooses an entry it spells; it is never added to the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  for (const char* entry : kEntries) ComboBox1->addItem(tr(entry));
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(tr(kPrompt));

  Button1 = new QPushButton(tr("Appliquer"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 35, 250, 25);
  Button1->setEnabled(false);

  connect(ComboBox1, &QComboBox::editTextChanged, this, &FilterWindow::ComboBox1Change);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &FilterWindow::ComboBox1Change);
  connect(Button1, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { Button1Click(); }); });
}

int FilterWindow::SelectedIndex() const {
  return ComboBox1->findText(ComboBox1->currentText());
}

void FilterWindow::ComboBox1Change() {
  Button1->setEnabled(true);
}

void FilterWindow::Button1Click() {
  if (const std::optional<FilterKind> kind = FilterAt(SelectedIndex())) {
    if (document_.Doc().ApplyFilter(*kind, host_) == FilterOutcome::kNoInterlacing &&
        dialogs_.Beep) {
      dialogs_.Beep();
    }
  }
  hide();
}

}  // namespace tesserine
