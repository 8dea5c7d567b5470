/*
 * Gives Qt's accessibility layer its own interfaces for tab bars and for the page stacks inside
 * tab widgets. Once installed, tabBarFactory answers each QTabBar with a TabBarInterface. That
 * interface hands out one TabInterface per tab index, creates it on first request, registers it
 * with QAccessible and reuses it by id until the bar's interface is destroyed. Each tab reads its
 * name, tooltip, rectangle and state live from the bar through a guarded pointer, so it reports
 * itself invalid rather than dangling once the bar is gone or the index falls past the count. A
 * tab reports focus only when it is current and the bar itself holds the focus.
 */
#include "components/tab_accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <map>
#include <mutex>

namespace velmo::components {

namespace {

// One tab of a bar, known only by the bar and its index; it has no QObject of its own, so object()
// answers null.
class TabInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TabInterface(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  // Becomes invalid when the bar is deleted, since the QPointer then reads null, or when tabs are
  // removed so the index reaches the count.
  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    // The ampersands that mark a keyboard mnemonic are stripped, so a tab labelled "&Devices" is
    // read as "Devices".
    if (t == QAccessible::Name) return QString(bar_->tabText(index_)).remove(QLatin1Char('&'));
    if (t == QAccessible::Description) return bar_->tabToolTip(index_);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = bar_->tabRect(index_);
    // tabRect is in the bar's coordinates, while accessibility wants screen coordinates, so only
    // the top-left corner is mapped and the size is kept.
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const bool current = index_ == bar_->currentIndex();
    s.invisible = !bar_->isVisible();
    s.disabled = !bar_->isTabEnabled(index_);
    s.focusable = bar_->focusPolicy() != Qt::NoFocus;
    // A current tab claims the focus only while the bar has it, so a current tab on a hidden or
    // unfocused bar is not reported as focused.
    s.focused = current && bar_->hasFocus();
    s.selectable = true;
    s.selected = current;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only the action interface is offered; every other interface type gets null.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& name) override {
    // The press action selects the tab as a click would, and does nothing once the tab is invalid.
    if (isValid() && name == pressAction()) bar_->setCurrentIndex(index_);
  }

 private:
  QPointer<QTabBar> bar_;
  int index_;
};

class TabBarInterface : public QAccessibleWidget {
 public:
  explicit TabBarInterface(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  // Deletes every tab interface this bar registered; each one is removed through its id.
  ~TabBarInterface() override {
    for (const auto& [index, id] : tabs_)
      QAccessible::deleteAccessibleInterface(id);
  }

  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

  int childCount() const override { return bar()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // An id of 0 means nothing has been registered for this index yet. If the registered interface
    // has since vanished, a fresh one is created and its id replaces the old one in the map.
    QAccessible::Id& id = tabs_[index];
    if (id != 0) {
      if (QAccessibleInterface* iface = QAccessible::accessibleInterface(id)) return iface;
    }
    auto* iface = new TabInterface(bar(), index);
    id = QAccessible::registerAccessibleInterface(iface);
    return iface;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Linear search over the ids handed out so far; a child that never came from child() gives -1.
    for (const auto& [index, id] : tabs_) {
      if (QAccessible::accessibleInterface(id) == child) return index;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // x and y are screen coordinates, so they are mapped into the bar first; tabAt gives -1
    // outside any tab, and that yields null.
    const int at = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
    return at >= 0 ? child(at) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    // Mirrors the tabs' own focused state: no focus child while the bar lacks focus, and none when
    // there is no current tab, since child(-1) is null.
    return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
  }
  // Named after the current tab, as Qt names it: a reader says the list when Tab reaches it.
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    // Qt's own name is kept when it has one; the tab text is only the fallback, for example when
    // no accessible name was set.
    if (t == QAccessible::Name && s.isEmpty() && bar()->currentIndex() >= 0) {
      s = bar()->tabText(bar()->currentIndex()).remove(QLatin1Char('&'));
    }
    return s;
  }

 private:
  // Mutable because the const child() fills it lazily. The map is keyed by tab index, so an
  // interface follows its position and not a particular tab.
  mutable std::map<int, QAccessible::Id> tabs_;
};

// Returns null for every other class, which leaves those widgets to Qt's default interfaces.
QAccessibleInterface* tabBarFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QTabBar")) {
    auto* bar = qobject_cast<QTabBar*>(object);
    return bar ? new TabBarInterface(bar) : nullptr;
  }
  // The pages' stack of a tab widget is layout to a reader; as a layered pane it is said aloud.
  if (className == QLatin1String("QStackedWidget") && qobject_cast<QTabWidget*>(object->parent())) {
    // The Client role replaces the layered-pane role a stacked widget would otherwise report. Only
    // stacks whose parent is a QTabWidget are affected.
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Client);
  }
  return nullptr;
}

}  // namespace

void InstallTabAccessibility() {
  static std::once_flag once;
  // call_once installs the factory a single time even when several threads call this; later calls
  // return at once.
  std::call_once(once, [] { QAccessible::installFactory(tabBarFactory); });
}

}  // namespace velmo::components
