/*
 * Builds what a screen reader sees of a CardGrid. A factory, installed once per process, answers
 * Qt's query for a grid with CardGridInterface and marks the grid's accessibility as in use. The
 * grid interface makes one CardInterface per row on demand, registers it with QAccessible and
 * stores its id in the grid's accessibleCards_ map, so later queries reuse it. Each card reads its
 * name, description and state from its model index's roles and the device behind it. Its actions
 * go back through CardGrid::Activate with a zone.
 */
#include "components/card_accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>

#include <mutex>

#include "components/card_grid.h"
#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "models/device_control.h"
#include "models/device_health.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

namespace {

// One card, alive while its model index is (a reset of the grid's rows drops it).
class CardInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CardInterface(CardGrid* grid, const QModelIndex& index) : grid_(grid), index_(index) {}

  // A card is valid only while the grid exists (the QPointer clears on deletion) and its
  // persistent index survives. text, rect, state, actionNames and doAction check this first.
  bool isValid() const override { return grid_ && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
  }
  // A card is a leaf and has no children.
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name:
        return index_.data(Qt::AccessibleTextRole).toString();
      // The description joins its parts with ", ", so with neither a low battery nor a shown
      // favourite it is empty.
      case QAccessible::Description: {
        QStringList said;
        // A low battery is said with its whole level.
        if (const core::Device& d = device(); core::BatteryLow(d)) {
          // A level of 15 is formatted into the card.battery_low text as "15 %"; a device with no
          // level gives "0 %".
          said << qt::QStr(
              core::Format(i18n::T("card.battery_low"),
                           std::to_string(core::BatteryLevelOf(d).value_or(0)) + " %"));
        }
        // The favourite is said only when the device is one and the delegate shows the star.
        if (index_.data(DeviceListModel::FavoriteRole).toBool() && favoriteOffered()) {
          said << CardFavoriteAction();
        }
        return said.join(QStringLiteral(", "));
      }
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    // visualRect is in viewport coordinates and is mapped to global ones.
    const QRect r = grid_->visualRect(index_);
    return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = false;
    // Cards scrolled away are still in the list, only off screen (as Qt's own cells are).
    s.invisible = !grid_->isVisible();
    // A card is offscreen when its cell does not meet the viewport rectangle.
    s.offscreen = !grid_->visualRect(index_).intersects(grid_->viewport()->rect());
    s.focused = grid_->hasFocus() && grid_->currentIndex() == index_;
    const core::Device& d = device();
    // On and off is a state only where a tap switches between them.
    if (d.Controllable && core::TapCommand(d)) {
      s.checkable = true;
      s.checked = core::IsOn(d);
    }
    if (!d.Controllable) s.readOnly = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (!isValid()) return names;
    // A read-only device with the star hidden offers only History.
    if (device().Controllable) names << pressAction();
    if (favoriteOffered()) names << CardFavoriteAction();
    names << CardHistoryAction();
    return names;
  }
  QString localizedActionName(const QString& name) const override {
    // Only press gets Qt's localized name; the other names are already translated.
    return name == pressAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction()) return {QStringLiteral("Space")};
    return {};
  }
  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == pressAction()) {
      // Activate may still refuse when the card does not answer that zone. Unknown names do
      // nothing.
      grid_->Activate(index_, CardZone::Body);
    } else if (name == CardFavoriteAction()) {
      grid_->Activate(index_, CardZone::Favorite);
    } else if (name == CardHistoryAction()) {
      grid_->Activate(index_, CardZone::History);
    }
  }

 private:
  const core::Device& device() const {
    // The pointer in DeviceRole is dereferenced as it is, so every caller checks isValid() first.
    return *index_.data(DeviceListModel::DeviceRole).value<const core::Device*>();
  }
  // This is read on each call, so SetFavoriteShown takes effect at the next query.
  bool favoriteOffered() const { return grid_->Delegate()->Options().favorite; }

  QPointer<CardGrid> grid_;
  QPersistentModelIndex index_;
};

// The grid: a list whose children are the cards of its rows.
class CardGridInterface : public QAccessibleWidget {
 public:
  explicit CardGridInterface(CardGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}

  CardGrid* grid() const { return static_cast<CardGrid*>(widget()); }

  // The grid has one child per model row, or none without a model.
  int childCount() const override { return grid()->model() ? grid()->model()->rowCount() : 0; }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // operator[] inserts 0 for a new row, and the reference lets the new id be stored in place.
    QAccessible::Id& id = grid()->accessibleCards_[index];
    if (id != 0) {
      // An id whose interface is gone yields null, and a fresh card is made for that row.
      if (QAccessibleInterface* iface = QAccessible::accessibleInterface(id)) return iface;
    }
    auto* iface = new CardInterface(grid(), grid()->model()->index(index, 0));
    id = QAccessible::registerAccessibleInterface(iface);
    return iface;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : grid()->accessibleCards_) {
      if (QAccessible::accessibleInterface(id) == child) return row;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Qt passes screen coordinates, which are mapped to the viewport before the lookup.
    const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex at = grid()->indexAt(p);
    return at.isValid() ? child(at.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = grid()->currentIndex();
    // There is a focus child only when the grid has keyboard focus and a current index.
    return grid()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The focused card has the focus, not the list around it as well.
    if (focusChild() != nullptr) s.focused = false;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = grid()->accessibleName();
    return s;
  }
};

QAccessibleInterface* cardGridFactory(const QString& className, QObject* object) {
  // Any other class gets null, so Qt keeps asking its other factories.
  if (className != QLatin1String(CardGrid::staticMetaObject.className())) return nullptr;
  auto* grid = qobject_cast<CardGrid*>(object);
  if (grid == nullptr) return nullptr;
  // This starts the grid tracking what its cards say.
  grid->SetAccessibleInUse();
  return new CardGridInterface(grid);
}

}  // namespace

void InstallCardAccessibility() {
  static std::once_flag once;
  // call_once installs the factory a single time, however many calls arrive.
  std::call_once(once, [] { QAccessible::installFactory(cardGridFactory); });
}

QString CardFavoriteAction() {
  // doAction and actionNames compare against these same translated strings.
  return qt::Tr("a11y.card.favorite");
}
QString CardHistoryAction() {
  return qt::Tr("a11y.card.history");
}

}  // namespace velmo::components
