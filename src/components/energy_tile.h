// One figure of the energy overview: what it is ("Grid"), its amount ("640 W") and a word on its
// direction or its source ("taken from the grid"). Painted in one pass, so a pushed change costs
// a text swap and one repaint.
#pragma once

#include <QString>
#include <QWidget>

namespace velmo::components {

class EnergyTile : public QWidget {
  Q_OBJECT

 public:
  // How the amount reads: plain, or the colour of energy coming in (produced, fed back, stored)
  // or going out (taken from the grid, drawn from the battery).
  enum class Tone { Plain, Gain, Draw };

  explicit EnergyTile(QString caption, QWidget* parent = nullptr);

  // An absent amount shows a dash and the detail says why.
  void SetFigure(const QString& amount, const QString& detail, Tone tone = Tone::Plain);
  const QString& caption() const { return caption_; }
  const QString& amount() const { return amount_; }
  const QString& detail() const { return detail_; }
  void SetCaption(const QString& caption);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void describe();

  QString caption_;
  QString amount_;
  QString detail_;
  Tone tone_ = Tone::Plain;
};

}  // namespace velmo::components
