#include "app/filter_window.h"

#include <QComboBox>
#include <QPushButton>

#include "app/gauge.h"
#include "app/main_window.h"
#include "app/picture_view.h"
#include "filters/filters.h"

namespace tesserine {
namespace {

// The entries, in the order of the filters they run.
constexpr const char* kEntries[kFilterCount] = {
    "Ajustement automatique du gain",  "Ajustement de la netteté",
    "Ajustement des couleurs",         "Désentrelacement (Artefact Jpeg)",
    "Correction automatique du gamma", "Balance automatique des blancs",
};

// The gauge shows a filter's per cent and goes back to 0 when the filter ends, however it ends.
class GaugeDuringFilter {
 public:
  explicit GaugeDuringFilter(Gauge& gauge)
      : gauge_(gauge),
        events_{[this](int percent) { gauge_.SetPosition(percent); },
                [this] { gauge_.SetPosition(0); }} {}
  GaugeDuringFilter(const GaugeDuringFilter&) = delete;
  GaugeDuringFilter& operator=(const GaugeDuringFilter&) = delete;
  ~GaugeDuringFilter() { gauge_.SetPosition(0); }
  const FilterProgress& Events() const { return events_; }

 private:
  Gauge& gauge_;
  FilterProgress events_;
};

}  // namespace

FilterWindow::FilterWindow(const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(QStringLiteral("Filtres graphiques"), QSize(266, 66), parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("FilterWindow"));

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(8, 8, 250, 21);
  ComboBox1->setEditable(true);
  // A typed text only ever chooses an entry it spells; it is never added to the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  for (const char* entry : kEntries) ComboBox1->addItem(QString::fromUtf8(entry));
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString::fromUtf8(kPrompt));

  Button1 = new QPushButton(QStringLiteral("Appliquer"), this);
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
  if (!main_) return;
  if (const std::optional<FilterKind> kind = FilterAt(SelectedIndex())) {
    PictureView& view = main_->View();
    FilterOutcome outcome = FilterOutcome::kApplied;
    {
      GaugeDuringFilter gauge(main_->Progress());
      try {
        outcome = ApplyFilter(view.Working(), *kind, gauge.Events());
      } catch (...) {
        view.PictureChanged();
        throw;
      }
    }
    view.PictureChanged();
    if (outcome == FilterOutcome::kNoInterlacing && dialogs_.Beep) dialogs_.Beep();
  }
  main_->SetUndoEnabled(true);
  hide();
}

}  // namespace tesserine
