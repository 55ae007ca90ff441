#pragma once

#include <QObject>
#include <QString>

#include "document/document.h"

namespace tesserine {

// The document as the windows see it: its changes become signals.
class DocumentAdapter : public QObject {
  Q_OBJECT

 public:
  explicit DocumentAdapter(Document& document, QObject* parent = nullptr);

  Document& Doc() { return document_; }
  const Document& Doc() const { return document_; }

  // The file's name without its folder; empty before any open.
  QString FileName() const;

 signals:
  void PictureReplaced();
  void PictureEdited();
  void FileNameChanged();
  void HistoryChanged();
  void BusyChanged(bool busy);
  void MosaicMade();
  // A file was opened (its picture replaced the document's).
  void Opened();
  // The picture was written to a file.
  void Saved();

 private:
  Document& document_;
};

}  // namespace tesserine
