#pragma once

#include <QApplication>

namespace tesserine {

// The application object: an exception that no command caught and that reaches the event loop
// is shown in the error box, and the program goes on.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tesserine
