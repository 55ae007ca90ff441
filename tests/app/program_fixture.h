#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/main_window.h"
#include "app/mosaic_settings_window.h"
#include "app/picture_view.h"
#include "app/program.h"
#include "app/spin_edit.h"
#include "imaging/codecs/image_file.h"
#include "imaging/image.h"

namespace tesserine {

// Runs the event loop until `done` holds or `timeout_ms` passes; true when it holds.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

template <typename Control = QWidget>
Control* Find(QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// The whole program with dialogs that answer at once, past its splash window.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramOptions options;
    options.dialogs.AskOpenFileName = [this](QWidget*) { return open_answer_; };
    options.dialogs.AskSaveFileName = [this](QWidget*, int& quality) {
      if (save_quality_ > 0) quality = save_quality_;
      return save_answer_;
    };
    options.dialogs.AskPosterFileName = [this](QWidget*) {
      ++poster_asks_;
      return poster_answer_;
    };
    options.dialogs.ShowError = [this](QWidget*, const QString& message) { errors_ << message; };
    options.dialogs.ShowMessage = [this](QWidget*, const QString& text) { messages_ << text; };
    options.dialogs.ShowWarning = [this](QWidget*, const QString& text, const QString& reason) {
      warnings_ << text + QStringLiteral(" | ") + reason;
    };
    options.dialogs.OpenUrl = [this](const QUrl& address) { opened_ << address; };
    options.dialogs.Beep = [this] { ++beeps_; };
    options.splash_interval_ms = 0;
    options.end_program = [this] { ++end_requests_; };
    program_ = std::make_unique<Program>(options);
    ASSERT_TRUE(WaitFor([this] { return Main().isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
  }

  MainWindow& Main() { return program_->Main(); }
  MosaicSettingsWindow& Settings() { return program_->MosaicSettings(); }
  Document& Doc() { return program_->Doc(); }
  WorkingImage& Working() { return program_->Doc().Working(); }

  QAbstractButton* Button(const char* name) { return Find<QAbstractButton>(Main(), name); }
  void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

  // Writes the picture into the test's folder and returns its path.
  QString Write(const Image& picture, const QString& name) {
    const QString path = folder_.filePath(name);
    WriteImageFile(picture.View(), path.toStdString());
    return path;
  }
  void Open(const QString& path) {
    open_answer_ = path;
    Click("btnOpen");
  }
  void Save(const QString& path) {
    save_answer_ = path;
    Click("btnSave");
  }

  // Chooses a kind in the settings window's list as a user does, with the keyboard.
  void ChooseKind(int index) {
    auto* list = Find<QComboBox>(Settings(), "ComboBox1");
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
  }
  SpinEdit* Box(const char* name) { return Find<SpinEdit>(Settings(), name); }
  // Replaces a numeric box's text as typed.
  void Type(const char* box, const QString& text) {
    SpinEdit* edit = Box(box);
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  void Apply() { QTest::mouseClick(Find<QPushButton>(Settings(), "Button1"), Qt::LeftButton); }
  // A quick same-image mosaic of the working image: 20 tiles of 20 pixels.
  void MakeMosaic(bool gray = false) {
    Click("btnMosaique");
    ChooseKind(0);
    Type("SpinEdit1", QStringLiteral("20"));
    Type("SpinEdit2", QStringLiteral("20"));
    if (gray) QTest::mouseClick(Find<QAbstractButton>(Settings(), "RadioButton2"), Qt::LeftButton);
    Apply();
  }

  // Sets the settings window to make a poster of a picture twenty times wider than high with tiles
  // of 20 pixels: a print of 85 x 10 cm at 300 dpi gives the mosaic 10039 pixels along its longer
  // side, past the 9500 that a mosaic held in memory may have.
  void ChoosePosterPrint() {
    auto* print = Find<QGroupBox>(Settings(), "PrintGroup");
    print->setFocus();
    if (!print->isChecked()) QTest::keyClick(print, Qt::Key_Space);
    for (const auto& [box, text] : {std::pair{"PrintWidthBox", "85"}, {"PrintHeightBox", "10"}}) {
      auto* edit = Find<QDoubleSpinBox>(Settings(), box);
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    Type("SpinEdit2", QStringLiteral("20"));
  }

  QTemporaryDir folder_;
  QString open_answer_;
  QString save_answer_;
  int save_quality_ = 0;  // the quality the save dialog's options give, 0 for none
  PosterFileChoice poster_answer_;
  int poster_asks_ = 0;
  QStringList errors_;
  QStringList messages_;  // the program's plain message boxes
  QStringList warnings_;  // the boxes with a reason, each as "text | reason"
  QList<QUrl> opened_;
  int beeps_ = 0;
  int end_requests_ = 0;
  std::unique_ptr<Program> program_;
};

}  // namespace tesserine
