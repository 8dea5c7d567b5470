/*
 * Builds the small widgets the settings tabs share and reads a typed whole number. Each builder
 * hands its widget to the given parent, so Qt's parent ownership frees it, and the message box is
 * also deleted once closed.
 */
#include "ui/pages/settings/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include <charconv>
#include <string>

namespace velmo::ui::settings {

QLabel* Label(const QString& text, QWidget* parent, bool wrapped, bool bold) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(wrapped);
  // Plain text shows the string as given, so text that looks like HTML is never rendered as
  // markup.
  l->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

QWidget* Row(QWidget* parent, QHBoxLayout** layout) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(look::CurrentTheme().padding * 2);
  *layout = l;
  return row;
}

QScrollArea* VerticalScroll(QWidget* body, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content has its own focusable widgets: the area itself is no Tab stop.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(body);
  return scroll;
}

QMessageBox* MessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                        QWidget* window, const char* name) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, window);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  return box;
}

void Tint(QLabel* label, std::optional<look::ColorName> color) {
  QPalette pal = label->palette();
  // With no colour the label takes its parent's text colour, so the label must have a parent
  // widget by then.
  pal.setColor(QPalette::WindowText,
               color ? look::ThemeColor(*color)
                     : label->parentWidget()->palette().color(QPalette::WindowText));
  label->setPalette(pal);
}

std::optional<int> ParseWhole(const QString& text) {
  const std::string s = text.toStdString();
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars accepts a leading minus but not a plus, so the plus is skipped first: "+12" gives
  // 12.
  if (first != last && *first == '+') ++first;
  int value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  // "12a" stops before the end and fails, "" and "+" leave nothing to read, a value beyond int
  // range sets an error code, and spaces around the digits fail because from_chars skips none.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

}  // namespace velmo::ui::settings
