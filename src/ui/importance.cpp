#include "ui/importance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>

#include "ui/theme.h"

namespace velmo::ui {

namespace {

constexpr const char* kProperty = "importance";

const char* Name(Importance i) {
  switch (i) {
    case Importance::High: return "high";
    case Importance::Low: return "low";
    case Importance::Danger: return "danger";
    case Importance::Warning: return "warning";
    case Importance::Success: return "success";
    case Importance::Medium: break;
  }
  return "medium";
}

QString Rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

QString FilledRule(const char* name, const QColor& bg, const QColor& fg, int radius, int pad) {
  const QString sel = QStringLiteral("QPushButton[importance=\"%1\"], QToolButton[importance=\"%1\"]")
                          .arg(QLatin1String(name));
  return sel + QStringLiteral(" { background-color: %1; color: %2; border: none; border-radius: %3px;"
                              " padding: %4px %5px; }\n")
                   .arg(Rgba(bg), Rgba(fg))
                   .arg(radius)
                   .arg(pad)
                   .arg(pad * 2) +
         sel.split(QStringLiteral(", ")).join(QStringLiteral(":hover, ")) +
         QStringLiteral(":hover { background-color: %1; }\n").arg(Rgba(bg.lighter(112))) +
         sel.split(QStringLiteral(", ")).join(QStringLiteral(":pressed, ")) +
         QStringLiteral(":pressed { background-color: %1; }\n").arg(Rgba(bg.darker(115))) +
         sel.split(QStringLiteral(", ")).join(QStringLiteral(":disabled, ")) +
         QStringLiteral(":disabled { background-color: %1; color: %2; }\n")
             .arg(Rgba(ThemeColor(ColorName::DisabledButton)), Rgba(ThemeColor(ColorName::Disabled)));
}

}  // namespace

void SetImportance(QAbstractButton* button, Importance importance) {
  if (!button) return;
  button->setProperty(kProperty, QString::fromLatin1(Name(importance)));
  // Property selectors are evaluated at polish time.
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->update();
}

Importance ImportanceOf(const QAbstractButton* button) {
  const QString v = button ? button->property(kProperty).toString() : QString();
  for (Importance i : {Importance::High, Importance::Low, Importance::Danger, Importance::Warning,
                       Importance::Success}) {
    if (v == QLatin1String(Name(i))) return i;
  }
  return Importance::Medium;
}

QString ImportanceStyleSheet() {
  const ThemeTable& t = CurrentTheme();
  const int r = t.inputRadius;
  const int pad = t.innerPadding / 2 + 1;
  QString css;
  css += FilledRule("high", t.primary, t.onPrimary, r, pad);
  css += FilledRule("danger", t.error, t.onPrimary, r, pad);
  css += FilledRule("warning", t.warning, t.onPrimary, r, pad);
  css += FilledRule("success", t.success, t.onPrimary, r, pad);
  css += QStringLiteral(
             "QPushButton[importance=\"low\"], QToolButton[importance=\"low\"] { background: transparent;"
             " border: none; color: %1; padding: %2px %3px; border-radius: %4px; }\n"
             "QPushButton[importance=\"low\"]:hover, QToolButton[importance=\"low\"]:hover {"
             " background-color: %5; }\n")
             .arg(Rgba(t.foreground))
             .arg(pad)
             .arg(pad * 2)
             .arg(r)
             .arg(Rgba(t.hover));
  return css;
}

void InstallImportanceStyles() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(ImportanceStyleSheet());
  }
}

}  // namespace velmo::ui
