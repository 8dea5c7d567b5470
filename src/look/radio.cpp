#include "look/radio.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRadioButton>

#include <vector>

#include "look/theme.h"

namespace velmo::look {

namespace {

QString Hex(const QColor& c) {
  return c.name(QColor::HexRgb);
}

void Paint(QRadioButton* b) {
  const QString ring = Hex(ThemeColor(ColorName::Placeholder));
  const QString fill = Hex(ThemeColor(ColorName::InputBackground));
  const QString accent = Hex(ThemeColor(ColorName::Primary));
  const QString off = Hex(ThemeColor(ColorName::Disabled));
  const QString text = Hex(ThemeColor(ColorName::Foreground));
  // A widget with a style sheet takes its colours from it alone: the text colour is named too.
  b->setStyleSheet(
      QStringLiteral(
          "QRadioButton { color: %5; } QRadioButton:disabled { color: %4; }"
          "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px;"
          " border: 1px solid %1; background: %2; }"
          "QRadioButton::indicator:checked { border: 1px solid %3; background: qradialgradient("
          "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %3, stop:0.45 %3, stop:0.55 %2,"
          " stop:1 %2); }"
          "QRadioButton::indicator:disabled { border-color: %4; }")
          .arg(ring, fill, accent, off, text));
}

// A button with a style sheet hears of no palette change: the application does, and restyles
// every radio button made here.
class Restyler final : public QObject {
 public:
  using QObject::QObject;
  void Add(QRadioButton* b) {
    std::erase_if(buttons_, [](const QPointer<QRadioButton>& p) { return p.isNull(); });
    buttons_.emplace_back(b);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
      for (const auto& b : buttons_) {
        if (b) Paint(b);
      }
    }
    return false;
  }

 private:
  std::vector<QPointer<QRadioButton>> buttons_;
};

}  // namespace

void StyleRadio(QRadioButton* button) {
  if (!button) return;
  static Restyler* restyler = [] {
    auto* r = new Restyler(qApp);
    qApp->installEventFilter(r);
    return r;
  }();
  restyler->Add(button);
  Paint(button);
}

}  // namespace velmo::look
