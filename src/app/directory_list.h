#pragma once

#include <functional>

#include <QListWidget>

namespace tesserine {

// The folders around one directory: first the directory itself, then ".." (except at the root),
// then its subfolders by name. A double click or Enter on a row asks to open it. The directory
// shown is also the process's current directory.
class DirectoryList : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 16;

  // Shows the process's current directory.
  explicit DirectoryList(QWidget* parent = nullptr);

  const QString& Directory() const { return directory_; }

  // Moves to `path` and makes it the current directory, then calls the change handler. Nothing
  // happens when the list is there already. Throws Error when the folder cannot be entered; the
  // list then stays where it was. A folder that can be entered but not read shows no subfolders.
  void SetDirectory(const QString& path);

  // Called after every move. An exception it throws leaves SetDirectory.
  void SetChangeHandler(std::function<void()> handler) { on_change_ = std::move(handler); }

 signals:
  // A row was opened with a double click or Enter: the folder it names.
  void OpenRequested(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill();
  void AddRow(const QString& text, const QString& path, const QIcon& icon);

  QString directory_;
  std::function<void()> on_change_;
};

}  // namespace tesserine
