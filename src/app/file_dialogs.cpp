/*
 * Runs the open, save and poster dialogs and holds their rules for folders, names and types. Each
 * run sets up Qt's own dialog in the start folder of its key, offers filters built from the format
 * lists or the poster table, and remembers the folder of the chosen file. A cancelled dialog
 * returns an empty path and leaves the caller's JPEG quality alone. A filter's text is more than a
 * label: the selected one is read afterwards to supply a missing extension, to enable the quality
 * button and to choose the TIFF compression.
 */
#include "app/file_dialogs.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>

#include <exception>
#include "app/dialogs.h"

#include "imaging/codecs/image_file.h"
#include "tiles/thumbnail.h"

namespace tesserine {
namespace {

// Extensions come without their dot: "jpg" and "jpeg" give "*.jpg *.jpeg".
QString Patterns(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const std::string& extension : extensions) {
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  }
  return patterns.join(QLatin1Char(' '));
}

// HasJpegQualityOption gets the name back by cutting at the first " (", so a format's name must
// not contain that sequence, and both places must change together.
QString Entry(const FileFormat& format) {
  return QString::fromStdString(format.name) + QStringLiteral(" (") + Patterns(format.extensions) +
         QLatin1Char(')');
}

constexpr int kPreviewSide = 200;

// The poster dialog's types, in their order; the second sets Deflate.
constexpr const char* kPosterFilters[] = {
    QT_TRANSLATE_NOOP("FileDialogs", "TIFF pyramidal, tuiles JPEG (*.tif *.tiff)"),
    QT_TRANSLATE_NOOP("FileDialogs", "TIFF pyramidal sans perte, Deflate (*.tif *.tiff)"),
    QT_TRANSLATE_NOOP("FileDialogs", "Deep Zoom, page zoomable (*.dzi)"),
    QT_TRANSLATE_NOOP("FileDialogs", "JPEG (*.jpg *.jpeg)"),
    QT_TRANSLATE_NOOP("FileDialogs", "PNG (*.png)"),
};
// An index from 0 into kPosterFilters; it has to follow the Deflate entry if the list is
// reordered.
constexpr int kDeflateFilter = 1;

// A reduced picture of the file under the cursor, upright, made as the folder window's thumbnails
// are (so every format the program reads has one); nothing for a file that holds no picture.
void ShowPreview(QLabel* preview, const QString& path) {
  try {
    const Image picture = MakeThumbnail(path.toStdString(), kPreviewSide);
    // The QImage only borrows the picture's pixels, which go when this block ends; copy() gives
    // the pixmap's source its own.
    preview->setPixmap(
        QPixmap::fromImage(QImage(picture.Data(), picture.Width(), picture.Height(),
                                  static_cast<qsizetype>(picture.Stride()), QImage::Format_RGB888)
                               .copy()));
  } catch (const std::exception&) {
    // A failed thumbnail ends here with an empty pane, so no exception leaves the signal handler
    // and the previous file's picture does not stay.
    preview->clear();
  }
}

// The JPEG options: the quality, 1 to 100. Cancelling keeps the quality as it was.
void AskJpegQuality(QWidget* parent, int& quality) {
  QDialog dialog(parent);
  KeepAboveToolWindows(dialog);
  dialog.setWindowTitle(QCoreApplication::translate("FileDialogs", "Options JPEG"));
  auto* box = new QSpinBox(&dialog);
  box->setRange(1, 100);
  // The box clamps to its range: a quality of 0 shows as 1, and OK then returns 1.
  box->setValue(quality);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QCoreApplication::translate("FileDialogs", "Qualité"), box);
  form->addRow(buttons);
  if (dialog.exec() == QDialog::Accepted) quality = box->value();
}

// Qt's own dialog (so that a preview pane or a button can sit beside the file list), above the
// tool windows, in the start folder of `folder_key`, with its size grip.
void SetUpDialog(QFileDialog& dialog, const char* folder_key, QFileDialog::AcceptMode mode) {
  KeepAboveToolWindows(dialog);
  dialog.setDirectory(StartFolder(QString::fromLatin1(folder_key)));
  // Set before the callers ask for layout(), as their extra widgets go into the grid of Qt's own
  // dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setSizeGripEnabled(true);
}

// The file the dialog was accepted with; empty when it was cancelled.
QString ChosenFile(QFileDialog& dialog, const char* folder_key) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().front();
  // The folder of the file itself: the dialog's directory() may still be the one it was opened
  // in when a path was typed, or the one above after the user went into a folder.
  RememberFolder(QString::fromLatin1(folder_key), chosen);
  return chosen;
}

}  // namespace

// Takes the first of three that is still a folder: the remembered one, the user's pictures folder,
// then home, which is not checked. A remembered folder deleted since is passed over.
QString StartFolder(const QString& folder_key) {
  const QString remembered = QSettings().value(folder_key).toString();
  if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

void RememberFolder(const QString& folder_key, const QString& chosen_file) {
  if (chosen_file.isEmpty()) return;
  QSettings().setValue(folder_key, QFileInfo(chosen_file).absolutePath());
}

// For "a.png" a mosaic gives "a-mosaique.jpg" and an edited photo "a-modifie.png". Only the last
// suffix is dropped, so "a.b.png" keeps "a.b".
QString SuggestedSaveName(const QString& photo, bool mosaic) {
  if (photo.isEmpty()) return {};
  const QFileInfo info(photo);
  QString extension = QStringLiteral("jpg");
  if (!mosaic) {
    const QString own = info.suffix().toLower();
    // An edited photo keeps its own type only if the program can write it; otherwise it is offered
    // as jpg.
    if (!own.isEmpty() && CanWriteExtension(own.toStdString())) extension = own;
  }
  // The photo's folder may be gone by now; the start folder for saving then takes its place.
  const QDir folder = info.absoluteDir().exists()
                          ? info.absoluteDir()
                          : QDir(StartFolder(QString::fromLatin1(kSaveFolderKey)));
  // "-mosaique", "-modifie": the words without accents, as file names often travel.
  const QString stem =
      info.completeBaseName() + (mosaic ? QStringLiteral("-mosaique") : QStringLiteral("-modifie"));
  constexpr int kLastNumber = 999;
  QString name;
  // The first try has no number, the next ones end in -2, -3 and so on. When all the names up to
  // -999 are taken, the last one is returned even so.
  for (int number = 1; number <= kLastNumber; ++number) {
    name = number == 1 ? stem : stem + QLatin1Char('-') + QString::number(number);
    name += QLatin1Char('.') + extension;
    if (!QFileInfo::exists(folder.filePath(name))) break;
  }
  return folder.filePath(name);
}

QStringList OpenDialogFilters() {
  // Every extension of every format; the dialog compares them in any letter case.
  std::vector<std::string> extensions;
  for (const FileFormat& format : ReadableFormats()) {
    for (const std::string& extension : format.extensions) {
      // Formats may share an extension; it is listed once, at its first place.
      if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
        extensions.push_back(extension);
      }
    }
  }
  QStringList filters;
  // Qt selects the first filter when the dialog opens, so this entry decides which files show at
  // first.
  filters << QCoreApplication::translate("FileDialogs", "Tous les formats pris en charge (%1)")
                 .arg(Patterns(extensions));
  filters << QCoreApplication::translate("FileDialogs", "Tous les fichiers (*)");
  for (const FileFormat& format : ReadableFormats()) filters << Entry(format);
  return filters;
}

QStringList SaveDialogFilters() {
  QStringList filters;
  for (const FileFormat& format : WritableFormats()) filters << Entry(format);
  return filters;
}

QStringList PosterDialogFilters() {
  QStringList filters;
  for (const char* filter : kPosterFilters) {
    filters << QCoreApplication::translate("FileDialogs", filter);
  }
  return filters;
}

PosterFileChoice PosterChoiceFor(const QString& file_name, const QString& name_filter) {
  PosterFileChoice choice;
  choice.path = WithSelectedExtension(file_name, name_filter);
  // Both TIFF types have the same extensions, so only the whole text tells them apart. It is
  // compared in its translated form, as the dialog returns it; the other types keep the default
  // compression.
  if (name_filter == PosterDialogFilters()[kDeflateFilter]) {
    choice.tiff_compression = TiffCompression::kDeflate;
  }
  return choice;
}

// A suffix already typed wins over the selected type: "a.png" stays as it is, while "a" with "JPEG
// (*.jpg *.jpeg)" becomes "a.jpg". A filter such as "(*)" has no extension to give, and the name
// is returned unchanged.
QString WithSelectedExtension(const QString& file_name, const QString& name_filter) {
  if (file_name.isEmpty() || !QFileInfo(file_name).suffix().isEmpty()) return file_name;
  // Captures what follows the first "*." up to a space or a closing bracket.
  static const QRegularExpression kFirstPattern(QStringLiteral(R"(\*\.([^\s)]+))"));
  const QRegularExpressionMatch match = kFirstPattern.match(name_filter);
  if (!match.hasMatch()) return file_name;
  return file_name + QLatin1Char('.') + match.captured(1);
}

bool HasJpegQualityOption(const QString& name_filter) {
  const QString name = name_filter.section(QStringLiteral(" ("), 0, 0);
  for (const FileFormat& format : WritableFormats()) {
    if (QString::fromStdString(format.name) == name) return format.takes_quality;
  }
  return false;
}

QString RunOpenDialog(QWidget* parent) {
  QFileDialog dialog(DialogParent(parent));
  SetUpDialog(dialog, kOpenFolderKey, QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog matches the patterns whatever the letter case: PHOTO.JPG and Scan.Tiff show.
  dialog.setNameFilters(OpenDialogFilters());
  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(kPreviewSide, kPreviewSide);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // A new column on the right, from row 1 to the bottom: in a grid of 4 rows and 3 columns,
    // column 3 over 3 rows.
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                   [preview](const QString& path) { ShowPreview(preview, path); });
  return ChosenFile(dialog, kOpenFolderKey);
}

QString RunSaveDialog(QWidget* parent, const QString& suggested, int& jpeg_quality) {
  QFileDialog dialog(DialogParent(parent));
  SetUpDialog(dialog, kSaveFolderKey, QFileDialog::AcceptSave);
  // An existing file is accepted without a question; the name becomes final only below, in
  // WithSelectedExtension.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(SaveDialogFilters());
  if (!suggested.isEmpty()) {
    const QFileInfo info(suggested);
    // Replaces the start folder that SetUpDialog chose.
    dialog.setDirectory(info.absolutePath());
    // The type of the name suggested, so that its options are at hand.
    const QString pattern = QStringLiteral("*.") + info.suffix().toLower();
    for (const QString& filter : SaveDialogFilters()) {
      // The character after the pattern must end it, or "*.tif" would also be found inside
      // "*.tiff".
      if (filter.contains(pattern + QLatin1Char(' ')) ||
          filter.contains(pattern + QLatin1Char(')'))) {
        dialog.selectNameFilter(filter);
        break;
      }
    }
    dialog.selectFile(info.fileName());
  }
  // The options work on a copy, so a quality confirmed there is dropped when the save itself is
  // cancelled.
  int chosen_quality = jpeg_quality;
  auto* options =
      new QPushButton(QCoreApplication::translate("FileDialogs", "Options..."), &dialog);
  // filterSelected reports the user's later choices only, so the first state is set by hand, once
  // the suggested type has been selected.
  options->setEnabled(HasJpegQualityOption(dialog.selectedNameFilter()));
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(options, grid->rowCount(), 0, 1, -1, Qt::AlignLeft);
  }
  QObject::connect(&dialog, &QFileDialog::filterSelected, options,
                   [options](const QString& f) { options->setEnabled(HasJpegQualityOption(f)); });
  // Capturing the locals by reference works because the dialog runs inside ChosenFile, while this
  // function is still active.
  QObject::connect(options, &QPushButton::clicked, &dialog,
                   [&] { AskJpegQuality(&dialog, chosen_quality); });
  const QString chosen = ChosenFile(dialog, kSaveFolderKey);
  if (chosen.isEmpty()) return {};
  jpeg_quality = chosen_quality;
  return WithSelectedExtension(chosen, dialog.selectedNameFilter());
}

PosterFileChoice RunPosterDialog(QWidget* parent) {
  QFileDialog dialog(DialogParent(parent));
  SetUpDialog(dialog, kPosterFolderKey, QFileDialog::AcceptSave);
  dialog.setWindowTitle(QCoreApplication::translate("FileDialogs", "Enregistrer le poster"));
  dialog.setNameFilters(PosterDialogFilters());
  const QString chosen = ChosenFile(dialog, kPosterFolderKey);
  if (chosen.isEmpty()) return {};
  // The type is read after the dialog has closed, when the user's choice is final.
  return PosterChoiceFor(chosen, dialog.selectedNameFilter());
}

}  // namespace tesserine
