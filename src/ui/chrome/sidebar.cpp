#include "ui/chrome/sidebar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

#include "look/nav_icons.h"
#include "look/theme.h"
#include "qt/text.h"

namespace velmo::ui {

namespace {

// A page's entry: pressing the marked one leaves it marked (a screen reader would say "not
// checked" as the menu closes on the same page).
class SidebarEntry : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void nextCheckState() override { setChecked(true); }
};

// A group to a reader, not layout: Orca names it ("Menu panel") as the focus enters it.
QAccessibleInterface* sidebarFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(Sidebar::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
}

}  // namespace

using look::CurrentTheme;

Sidebar::Sidebar(QWidget* parent) : QWidget(parent) {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(sidebarFactory); });
  setObjectName(QStringLiteral("sidebar"));
  setAccessibleName(qt::Tr("a11y.menu"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* outer = new QVBoxLayout(this);
  const int pad = CurrentTheme().padding;
  outer->setContentsMargins(pad, pad, pad + kShadowWidth, pad);
  outer->setSpacing(0);
  outer->addStretch(1);
  menuBox_ = new QVBoxLayout();
  menuBox_->setSpacing(pad);
  outer->addLayout(menuBox_);
  setFixedWidth(kWidth);
  rebuildMenuButtons();
}

void Sidebar::SetMenuItems(std::vector<MenuItem> items) {
  menuItems_ = std::move(items);
  rebuildMenuButtons();
}

void Sidebar::rebuildMenuButtons() {
  if (!menuBox_) return;
  while (QLayoutItem* item = menuBox_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Added last first, so the first entry sits at the bottom, nearest the footer's menu button.
  for (auto it = menuItems_.rbegin(); it != menuItems_.rend(); ++it) {
    auto* button = new SidebarEntry(look::navicons::resolveIcon(it->Icon), it->Label, this);
    button->setObjectName(QStringLiteral("sidebar.item.") + QString::fromStdString(it->Icon));
    button->setIconSize(QSize(CurrentTheme().iconInlineSize, CurrentTheme().iconInlineSize));
    // The current page's entry is filled with the selection colour of the theme in force.
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; }"
                       "QPushButton:checked { background-color: palette(highlight);"
                       " color: palette(highlighted-text); font-weight: bold; }"));
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setProperty("page", QString::fromStdString(it->Page));
    auto action = it->OnTapped;
    connect(button, &QPushButton::clicked, this, [this, action] {
      if (action) action();
      if (toggleCallback_) toggleCallback_();
    });
    menuBox_->addWidget(button);
  }
  menuBox_->invalidate();
  SetCurrentPage(currentPage_);
}

void Sidebar::SetCurrentPage(const std::string& page) {
  currentPage_ = page;
  const QString id = QString::fromStdString(page);
  for (int i = 0; i < menuBox_->count(); ++i) {
    auto* b = qobject_cast<QPushButton*>(menuBox_->itemAt(i)->widget());
    if (b == nullptr) continue;
    const bool current = !id.isEmpty() && b->property("page").toString() == id;
    b->setChecked(current);
  }
}

void Sidebar::paintEvent(QPaintEvent*) {
  // The panel itself is transparent; only the shadow strip along the right edge is drawn.
  QPainter p(this);
  const int x0 = width() - kShadowWidth;
  const struct { int x, w, alpha; } strips[] = {{0, 1, 20}, {1, 2, 10}, {3, 3, 5}};
  for (const auto& s : strips)
    p.fillRect(x0 + s.x, 0, s.w, height(), QColor(0, 0, 0, s.alpha));
}

void Sidebar::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && toggleCallback_) {
    toggleCallback_();
    return;
  }
  QWidget::mousePressEvent(e);
}

}  // namespace velmo::ui
