/*
 * Registers one observer on the document at construction and passes each kind of change on as its
 * own signal, for windows to connect to.
 */
#include "app/document_adapter.h"

#include <QFile>
#include <QFileInfo>

namespace tesserine {

DocumentAdapter::DocumentAdapter(Document& document, QObject* parent)
    : QObject(parent), document_(document) {
  // The lambda holds a bare `this`, so the document must report no change once the adapter is
  // gone.
  document_.AddObserver([this](DocumentChange change) {
    switch (change) {
      case DocumentChange::kPictureReplaced:
        emit PictureReplaced();
        break;
      case DocumentChange::kPictureEdited:
        emit PictureEdited();
        break;
      case DocumentChange::kFileName:
        emit FileNameChanged();
        break;
      case DocumentChange::kHistory:
        emit HistoryChanged();
        break;
      case DocumentChange::kBusy:
        // The change carries no state, so the flag is read as the signal goes out.
        emit BusyChanged(document_.Busy());
        break;
      case DocumentChange::kMosaicMade:
        emit MosaicMade();
        break;
      case DocumentChange::kOpened:
        emit Opened();
        break;
      case DocumentChange::kSaved:
        emit Saved();
        break;
    }
  });
}

QString DocumentAdapter::FileName() const {
  const std::string name = document_.FileName().filename().string();
  return QFile::decodeName(QByteArray::fromStdString(name));
}

}  // namespace tesserine
