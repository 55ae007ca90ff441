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
                        {CheckBox1->isChecked(), nullptr, {}});
}

FolderSourceWindow::FolderSourceWindow(const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(QStringLiteral("Choix du dossier des mosaïques"), QSize(550, 311), parent),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("FolderSourceWindow"));
  DriveComboBox1 = Place(new DriveBox(this), "DriveComboBox1", 8, 8, 201, 19);
  DirectoryListBox1 = Place(new DirectoryList(this), "DirectoryListBox1", 8, 33, 201, 218);
  ImageEnMView1 = Place(new ThumbnailList(this), "ImageEnMView1", 215, 8, 328, 243);
  Button1 = Place(new QPushButton(QStringLiteral("Choisir ces images"), this), "Button1", 8, 257,
                  535, 25);
  // Below the rest, so that nothing above moves; off, as folders were always listed alone.
  CheckBox1 = Place(new QCheckBox(QString::fromUtf8(kSubfoldersCaption), this), "CheckBox1", 8, 288,
                    250, 17);

  FormCreate();

  DirectoryListBox1->SetChangeHandler([this] { DirectoryListBox1Change(); });
  connect(DirectoryListBox1, &DirectoryList::OpenRequested, this, &FolderSourceWindow::Open);
  connect(DriveComboBox1, &QComboBox::activated, this, &FolderSourceWindow::DriveComboBox1Change);
  connect(Button1, &QPushButton::clicked, this, &FolderSourceWindow::Button1Click);
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { DirectoryListBox1Change(); });
}

void FolderSourceWindow::FormCreate() {
  DriveComboBox1->ShowVolumeOf(DirectoryListBox1->Directory());
  try {
    start_directory_ = DirectoryListBox1->Directory();
    ImageEnMView1->Append(ListFolder(start_directory_));
  } catch (...) {
    ShowReadError();
  }
}

void FolderSourceWindow::Open(const QString& path) {
  // A folder that cannot be entered is the list's own failure, shown in the error box; the list
  // stays where it was.
  RunCommand(dialogs_, this, [&] { DirectoryListBox1->SetDirectory(path); });
  DriveComboBox1->ShowVolumeOf(DirectoryListBox1->Directory());
}

void FolderSourceWindow::DriveComboBox1Change() {
  Open(DriveComboBox1->Root());
}

void FolderSourceWindow::DirectoryListBox1Change() {
  try {
    ImageEnMView1->Clear();
    ImageEnMView1->Append(ListFolder(DirectoryListBox1->Directory()));
  } catch (...) {
    ShowReadError();
    // Moving there lists the start directory in turn; if that fails too, the list is already
    // there and stays.
    DirectoryListBox1->SetDirectory(start_directory_);
  }
}

void FolderSourceWindow::Button1Click() {
  try {
    // The thumbnails are not handed over: the folder is listed afresh, unreadable files included.
    // Listed inside the mosaic's job: a folder of many files shows its count as it is read, and
    // the stop button, Escape or closing the main window stop the listing too.
    if (mosaic_.library == nullptr || !mosaic_.run) throw Error("no tile library to fill");
    const std::string folder = QFile::encodeName(DirectoryListBox1->Directory()).toStdString();
    const bool recursive = CheckBox1->isChecked();
    hide();
    mosaic_.disable_undo();
    mosaic_.run([&folder, recursive](TileLibrary& library, ProgressHost& host) {
      ListIntoLibrary(folder, recursive, library, host);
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
  dialogs_.ShowMessage(this, QString::fromUtf8(kReadErrorMessage));
}

}  // namespace tesserine
