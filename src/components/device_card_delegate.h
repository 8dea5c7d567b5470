// Paints the cards of a DeviceListModel in a QListView grid and turns clicks into card taps.
// No widget per card: painting costs only the visible cells, each from its card's own cache.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QStyledItemDelegate>

#include "util/instant.h"

#include <map>

namespace velmo::components {

class DeviceListModel;

class DeviceCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // How opaque the cards are drawn while their records are the last known ones.
  static constexpr double kStaleOpacity = 0.5;

  explicit DeviceCardDelegate(QObject* parent = nullptr,
                              const core::Clock& clock = core::SystemClock());

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Cells painted so far (the benchmark and tests check that an unchanged refresh paints none).
  uint64_t paintCount() const { return paints_; }

 private:
  const core::Clock& clock_;
  mutable uint64_t paints_ = 0;
  QPersistentModelIndex pressed_;
};

// The list view of a card grid: its columns sit in the middle of the width, not against the
// left edge with an empty band on the right.
// It also keeps what a screen reader knows of its cards (see card_accessible.h) and tells it
// when a card's name or on/off state changes.
class CardGrid : public QListView {
  Q_OBJECT
 public:
  explicit CardGrid(QWidget* parent = nullptr);
  ~CardGrid() override;
  // Moves the columns to the middle of the current width (called on resizes and card sizes).
  void Recentre();

  // The accessible interfaces of the cards asked for so far, by row; and whether a screen reader
  // (or a test) has asked for the grid's interface at all: until then no event is worked out.
  std::map<int, QAccessible::Id> accessibleCards_;
  bool accessibleInUse() const { return accessibleInUse_; }
  void SetAccessibleInUse();

  void reset() override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  void dropAccessibleCards();
  void noteSpoken();
  bool accessibleInUse_ = false;
  // What each card last said (name and checked state), by device ID.
  struct Spoken {
    QString name;
    bool checked = false;
  };
  QHash<QString, Spoken> spoken_;
};

// Sets a list view up as a card grid: icon mode, uniform fixed-size cells that wrap into rows,
// no selection, smooth vertical scrolling. The view takes the model and a delegate it owns.
DeviceCardDelegate* SetupCardView(QListView* view, DeviceListModel* model,
                                  const core::Clock& clock = core::SystemClock());

// After SetCardSize: makes the view measure its cells again.
void ApplyCardSize(QListView* view);

}  // namespace velmo::components
