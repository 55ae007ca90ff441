#include "app/folder_source_window.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

#include "app/directory_list.h"
#include "app/drive_box.h"
#include "app/thumbnail_list.h"
#include "imaging/cancel.h"
#include "imaging/error.h"
#include "mosaic/tile_library.h"
#include "tiles/folder_listing.h"

namespace tesserine {
namespace {}  // namespace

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
  } catch (...) {
    ShowReadError();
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
  try {
    thumbnails_->Clear();
    thumbnails_->Append(ListFolder(folderList_->Directory()));
  } catch (...) {
    ShowReadError();
    // Moving there lists the start directory in turn; if that fails too, the list is already
    // there and stays.
    folderList_->SetDirectory(start_directory_);
  }
}

void FolderSourceWindow::onChooseClicked() {
  try {
    // The thumbnails are not handed over: the folder is listed afresh, unreadable files included.
    // Listed inside the mosaic's job: a folder of many files shows its count as it is read, and
    // the stop button, Escape or closing the main window stop the listing too.
    if (mosaic_.library == nullptr || !mosaic_.run) throw Error("no tile library to fill");
    const std::string folder = QFile::encodeName(folderList_->Directory()).toStdString();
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
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::kNoReadableTile && !error.args().empty()) {
      const QString count = QString::fromStdString(error.args().front());
      dialogs_.ShowMessage(
          this, count == QStringLiteral("1")
                    ? tr("L'image du dossier n'a pas pu être lue : la mosaïque n'a pas été faite.")
                    : tr("Aucune des %1 images du dossier n'a pu être lue : la mosaïque n'a pas "
                         "été faite.")
                          .arg(count));
    } else {
      ShowReadError();
    }
  } catch (...) {
    ShowReadError();
  }
}

void FolderSourceWindow::ShowReadError() {
  dialogs_.ShowMessage(this, tr(kReadErrorMessage));
}

}  // namespace tesserine
