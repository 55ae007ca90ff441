#pragma once

#include <array>

#include <QString>
#include <QWidget>

namespace tesserine {

// A bar of four text panels, the last reaching the right end.
class StatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 4;
  static constexpr std::array<int, kPanelCount> kPanelWidths = {400, 130, 130, 50};
  static constexpr int kHeight = 19;
  // The panel of the hint of the control under the mouse, and of what the program tells.
  static constexpr int kHintPanel = 0;

  explicit StatusBar(QWidget* parent = nullptr);

  QString PanelText(int panel) const { return texts_.at(static_cast<std::size_t>(panel)); }
  void SetPanelText(int panel, const QString& text);
  // Left edge and width of a panel at the bar's current width.
  QRect PanelRect(int panel) const;

  QSize sizeHint() const override { return {740, kHeight}; }

 signals:
  void PanelTextChanged(int panel, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QString, kPanelCount> texts_;
};

}  // namespace tesserine
