#include "components/device_card_delegate.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "components/card_accessible.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "models/device_control.h"
#include "qt/announce.h"

namespace velmo::components {

DeviceCardDelegate::DeviceCardDelegate(QObject* parent, const core::Clock& clock)
    : QStyledItemDelegate(parent), clock_(clock) {}

void DeviceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const auto* card = index.data(DeviceListModel::CardRole).value<const DeviceCard*>();
  if (card == nullptr) return;
  ++paints_;
  const auto* cards = qobject_cast<const DeviceListModel*>(index.model());
  if (cards != nullptr && cards->Stale()) {
    // Last known values while the server cannot be read: visibly not current.
    painter->save();
    painter->setOpacity(kStaleOpacity);
    card->Paint(painter, QRectF(option.rect), clock_);
    painter->restore();
  } else {
    card->Paint(painter, QRectF(option.rect), clock_);
  }
  // The card the keyboard acts on: a ring in the theme's focus colour, drawn just inside the
  // cell so that it never paints over a neighbour.
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    const qreal width = 3;
    const qreal radius = look::CurrentTheme().cornerRadius;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor ring = look::ThemeColor(look::ColorName::Focus);
    ring.setAlpha(255);  // the theme's focus tint is translucent: a ring must read at a glance
    painter->setPen(QPen(ring, width));
    painter->setBrush(Qt::NoBrush);
    const qreal in = width / 2;
    painter->drawRoundedRect(QRectF(option.rect).adjusted(in, in, -in, -in), radius, radius);
    painter->restore();
  }
}

QSize DeviceCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(CardSize(), CardSize());
}

bool DeviceCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // A tap is a left press and release on the same card, as a finger would do it.
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    pressed_ =
        me->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
    return false;
  }
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const bool tap = me->button() == Qt::LeftButton && pressed_.isValid() && pressed_ == index;
  pressed_ = QPersistentModelIndex();
  if (!tap) return false;
  auto* cards = qobject_cast<DeviceListModel*>(model);
  if (cards == nullptr) return false;
  const QPointF pos = me->position() - QPointF(option.rect.topLeft());
  return cards->TapAt(index.row(), QSizeF(option.rect.size()), pos) != CardZone::None;
}

DeviceCardDelegate* SetupCardView(QListView* view, DeviceListModel* model,
                                  const core::Clock& clock) {
  auto* delegate = new DeviceCardDelegate(view, clock);
  view->setModel(model);
  view->setItemDelegate(delegate);
  view->setViewMode(QListView::IconMode);
  view->setFlow(QListView::LeftToRight);
  view->setWrapping(true);
  view->setResizeMode(QListView::Adjust);
  view->setMovement(QListView::Static);
  view->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFocusPolicy(Qt::NoFocus);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFrameShape(QFrame::NoFrame);
  view->setSpacing(look::CurrentTheme().padding / 2);
  // The grid sits on the window background, not on the lighter background of input lists.
  view->viewport()->setBackgroundRole(QPalette::Window);
  return delegate;
}

CardGrid::CardGrid(QWidget* parent) : QListView(parent) {
  InstallCardAccessibility();
}

CardGrid::~CardGrid() {
  dropAccessibleCards();
}

void CardGrid::dropAccessibleCards() {
  for (const auto& [row, id] : accessibleCards_)
    QAccessible::deleteAccessibleInterface(id);
  accessibleCards_.clear();
}

namespace {

// What a screen reader is told of a card: its name with the state, and whether it is on where
// a tap switches it.
std::pair<QString, bool> SpokenOf(const QModelIndex& index) {
  const auto* card = index.data(DeviceListModel::CardRole).value<const DeviceCard*>();
  const bool checked = card != nullptr && card->device().Controllable &&
                       core::TapCommand(card->device()) && core::IsOn(card->device());
  return {index.data(Qt::AccessibleTextRole).toString(), checked};
}

}  // namespace

void CardGrid::reset() {
  // Rows may now hold other cards: the old interfaces go; the next question makes new ones.
  dropAccessibleCards();
  QListView::reset();
  spoken_.clear();
  if (!accessibleInUse_) return;
  noteSpoken();
}

void CardGrid::SetAccessibleInUse() {
  if (accessibleInUse_) return;
  accessibleInUse_ = true;
  noteSpoken();
}

void CardGrid::noteSpoken() {
  if (model() == nullptr) return;
  for (int row = 0; row < model()->rowCount(); ++row) {
    const QModelIndex index = model()->index(row, 0);
    auto [name, checked] = SpokenOf(index);
    spoken_.insert(index.data(DeviceListModel::IDRole).toString(), {std::move(name), checked});
  }
}

void CardGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
  QListView::dataChanged(topLeft, bottomRight, roles);
  if (!accessibleInUse_ || !topLeft.isValid() || !bottomRight.isValid()) return;
  // A repaint of every row (a theme change) must not be spoken: only what the cards say changed.
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const QModelIndex index = model()->index(row, 0);
    auto [name, checked] = SpokenOf(index);
    Spoken& was = spoken_[index.data(DeviceListModel::IDRole).toString()];
    const bool renamed = was.name != name;
    const bool switched = was.checked != checked;
    was.name = std::move(name);
    was.checked = checked;
    if (switched) {
      QAccessible::State changed;
      changed.checked = true;
      QAccessibleStateChangeEvent event(this, changed);
      event.setChild(row);
      QAccessible::updateAccessibility(&event);
    }
    if (renamed) {
      QAccessibleEvent event(this, QAccessible::NameChanged);
      event.setChild(row);
      QAccessible::updateAccessibility(&event);
    }
    // Readers ignore a list item's new name and say nothing of its checked state: the card
    // under the keyboard says its change aloud.
    if ((renamed || switched) && hasFocus() && currentIndex().row() == row) {
      qt::Announce(this, was.name);
    }
  }
}

void CardGrid::Recentre() {
  // Cells are laid out from one spacing in, each a card and a spacing wide.
  const int gap = spacing();
  const int cell = CardSize() + gap;
  const int avail = viewport()->width() + viewportMargins().left();
  const int columns = std::max(1, (avail - gap) / std::max(1, cell));
  const int left = std::max(0, (avail - gap - columns * cell) / 2);
  if (left != viewportMargins().left()) setViewportMargins(left, 0, 0, 0);
}

void CardGrid::resizeEvent(QResizeEvent* e) {
  QListView::resizeEvent(e);
  Recentre();
}

void ApplyCardSize(QListView* view) {
  if (auto* grid = qobject_cast<CardGrid*>(view)) grid->Recentre();
  // Uniform item sizes are measured once; a new layout pass measures them again.
  view->doItemsLayout();
  view->viewport()->update();
}

}  // namespace velmo::components
