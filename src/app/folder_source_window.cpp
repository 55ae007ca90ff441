#include "app/folder_source_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include "app/directory_list.h"
#include "app/drive_box.h"
#include "app/error_text.h"
#include "app/thumbnail_list.h"
#include "imaging/cancel.h"
#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "mosaic/tile_library.h"
#include "tiles/folder_listing.h"

namespace tesserine {
namespace {

// A few of the extensions the program reads, the commonest first, to say what a folder lacks.
QString SomeReadableExtensions() {
  QStringList extensions;
  for (const char* extension : {"jpg", "png", "tif", "gif", "bmp", "webp", "heic"}) {
    if (CanReadExtension(extension)) extensions << QLatin1Char('.') + QLatin1String(extension);
  }
  return extensions.join(QStringLiteral(", "));
}

}  // namespace

std::vector<ListedFile> FolderSourceWindow::ListFolder(const QString& folder) const {
  return ListImageFiles(QFile::encodeName(folder).toStdString(),
                        {subfoldersBox_->isChecked(), nullptr, {}});
}

FolderSourceWindow::FolderSourceWindow(const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(tr("Choix du dossier des mosaïques"), QSize(550, 311), parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("FolderSourceWindow"));
  driveBox_ = Place(new DriveBox(this), "DriveComboBox1", 8, 8, 201, 19);
  folderList_ = Place(new DirectoryList(this), "DirectoryListBox1", 8, 33, 201, 218);
  thumbnails_ = Place(new ThumbnailList(this), "ImageEnMView1", 215, 8, 328, 243);
  chooseButton_ =
      Place(new QPushButton(tr("Choisir ces images"), this), "Button1", 8, 257, 535, 25);
  // Below the rest, so that nothing above moves; off, as folders were always listed alone.
  subfoldersBox_ = Place(new QCheckBox(tr(kSubfoldersCaption), this), "CheckBox1", 8, 288, 250, 17);

  ShowStartFolder();
  SetFirstControl(folderList_);

  folderList_->SetChangeHandler([this] { onFolderChanged(); });
  connect(folderList_, &DirectoryList::OpenRequested, this, &FolderSourceWindow::Open);
  connect(driveBox_, &QComboBox::activated, this, &FolderSourceWindow::onDriveChosen);
  connect(chooseButton_, &QPushButton::clicked, this, &FolderSourceWindow::onChooseClicked);
  connect(subfoldersBox_, &QCheckBox::toggled, this, [this] { onFolderChanged(); });
}

void FolderSourceWindow::ShowStartFolder() {
  driveBox_->ShowVolumeOf(folderList_->Directory());
  try {
    start_directory_ = folderList_->Directory();
    thumbnails_->Append(ListFolder(start_directory_));
  } catch (const std::exception& failure) {
    ShowReadError(ReadFailureReason(failure, start_directory_));
  } catch (...) {
    ShowReadError({});
  }
}

void FolderSourceWindow::Open(const QString& path) {
  // A folder that cannot be entered is the list's own failure, shown in the error box; the list
  // stays where it was.
  RunCommand(dialogs_, this, [&] { folderList_->SetDirectory(path); });
  driveBox_->ShowVolumeOf(folderList_->Directory());
}

void FolderSourceWindow::onDriveChosen() {
  Open(driveBox_->Root());
}

void FolderSourceWindow::onFolderChanged() {
  const QString folder = folderList_->Directory();
  QString reason;
  try {
    thumbnails_->Clear();
    thumbnails_->Append(ListFolder(folder));
    return;
  } catch (const std::exception& failure) {
    reason = ReadFailureReason(failure, folder);
  } catch (...) {
  }
  ShowReadError(reason);
  // Moving there lists the start directory in turn; if that fails too, the list is already there
  // and stays.
  folderList_->SetDirectory(start_directory_);
}

void FolderSourceWindow::onChooseClicked() {
  const QString chosen = folderList_->Directory();
  try {
    // The thumbnails are not handed over: the folder is listed afresh, unreadable files included.
    // Listed inside the mosaic's job: a folder of many files shows its count as it is read, and
    // the stop button, Escape or closing the main window stop the listing too.
    if (mosaic_.library == nullptr || !mosaic_.run) throw Error("no tile library to fill");
    const std::string folder = QFile::encodeName(chosen).toStdString();
    const bool recursive = subfoldersBox_->isChecked();
    mosaic_.run(
        [&folder, recursive](TileLibrary& library, ProgressHost& host) {
          ListIntoLibrary(folder, recursive, library, host);
        },
        {},
        [this] {
          hide();
          mosaic_.disable_undo();
        });
  } catch (const Cancelled&) {
    // Stopped by the user: the picture is as it was, and there is nothing to report.
  } catch (const std::exception& failure) {
    ShowReadError(ReadFailureReason(failure, chosen));
  } catch (...) {
    ShowReadError({});
  }
}

QString FolderSourceWindow::ReadFailureReason(const std::exception& failure,
                                              const QString& folder) const {
  const auto* error = dynamic_cast<const Error*>(&failure);
  if (error == nullptr) return ErrorText(failure);
  QString name = QFileInfo(folder).fileName();
  if (name.isEmpty()) name = folder;
  switch (error->kind()) {
    case ErrorKind::kFolderNotFound:
      return tr("Le dossier « %1 » n'existe plus.").arg(name);
    case ErrorKind::kFolderNotReadable:
      return tr("Vous n'avez pas le droit de lire le dossier « %1 ».").arg(name);
    case ErrorKind::kNoPictureInFolder: {
      QString reason = tr("Le dossier « %1 » ne contient aucune image lisible (fichiers %2…).")
                           .arg(name, SomeReadableExtensions());
      const bool has_subfolders =
          !QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
      if (has_subfolders && !subfoldersBox_->isChecked()) {
        reason += QLatin1Char('\n') + tr("Ses sous-dossiers ne sont lus que si « %1 » est coché.")
                                          .arg(tr(kSubfoldersCaption));
      }
      return reason;
    }
    case ErrorKind::kNoReadableTile: {
      const QString count =
          error->args().empty() ? QString() : QString::fromStdString(error->args().front());
      return count == QStringLiteral("1")
                 ? tr("Le seul fichier d'image du dossier est illisible ou endommagé : il a été "
                      "ignoré et la mosaïque n'a pas été faite.")
                 : tr("Les %1 fichiers d'image du dossier sont illisibles ou endommagés : tous "
                      "ont été ignorés et la mosaïque n'a pas été faite.")
                       .arg(count);
    }
    default:
      return ErrorText(*error);
  }
}

void FolderSourceWindow::ShowReadError(const QString& reason) {
  dialogs_.ShowWarning(this, tr(kReadErrorMessage), reason);
}

}  // namespace tesserine
