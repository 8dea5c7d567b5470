#include "components/card_grid.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "components/device_card_delegate.h"
#include "components/device_filter_model.h"
#include "components/device_list_model.h"
#include "look/announce.h"
#include "look/theme.h"
#include "models/device_control.h"

namespace velmo::components {

CardGrid::CardGrid(QWidget* parent, const core::Clock& clock)
    : QListView(parent), delegate_(new DeviceCardDelegate(this, clock)) {
  setItemDelegate(delegate_);
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setSpacing(look::CurrentTheme().padding / 2);
  setFocusPolicy(Qt::StrongFocus);
  // The grid sits on the window background, not on the lighter background of input lists.
  viewport()->setBackgroundRole(QPalette::Window);
  // Qt would fill the background under every repaint first; the grid fills only what its cards
  // leave uncovered (see paintEvent).
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  tellCardsTheBackground();

  longPress_ = new QTimer(this);
  longPress_->setSingleShot(true);
  longPress_->setInterval(kLongPressMs);
  connect(longPress_, &QTimer::timeout, this, [this] {
    if (!pressed_.isValid()) return;
    longPressed_ = true;
    Activate(pressed_, CardZone::Controls);
  });
  QAccessible::installActivationObserver(this);
}

CardGrid::~CardGrid() {
  QAccessible::removeActivationObserver(this);
  dropAccessibleCards();
}

void CardGrid::SetCards(DeviceFilterModel* cards) {
  cards_ = cards;
  setModel(cards);
}

void CardGrid::SetFavoriteShown(bool shown) {
  DeviceCard::Options options = delegate_->Options();
  options.favorite = shown;
  delegate_->SetOptions(options);
  viewport()->update();
}

QString CardGrid::idOf(const QModelIndex& index) const {
  return index.data(DeviceListModel::IDRole).toString();
}

bool CardGrid::Activate(const QModelIndex& index, CardZone zone) {
  if (!index.isValid()) return false;
  const auto* card = index.data(DeviceListModel::CardRole).value<DeviceCard*>();
  if (card == nullptr) return false;
  // The panel's mark is drawn only where there is a panel, but a long press or the Menu key asks
  // for it anywhere: devices without a panel answer nothing.
  if (zone == CardZone::Controls ? !card->showsControls()
                                 : !card->Answers(zone, delegate_->Options())) {
    return false;
  }
  const QString id = idOf(index);
  switch (zone) {
    case CardZone::Body:
    case CardZone::Favorite:
      emit tapped(id, zone);
      break;
    case CardZone::History:
      emit historyRequested(id);
      break;
    case CardZone::Controls:
      emit controlsRequested(id);
      break;
    case CardZone::None:
      return false;
  }
  return true;
}

void CardGrid::mousePressEvent(QMouseEvent* e) {
  QListView::mousePressEvent(e);
  longPressed_ = false;
  const QModelIndex index = indexAt(e->position().toPoint());
  // A tap is a left press and release on the same card, as a finger would do it.
  pressed_ = e->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
  if (pressed_.isValid()) longPress_->start();
}

void CardGrid::mouseMoveEvent(QMouseEvent* e) {
  QListView::mouseMoveEvent(e);
  // A finger that slides is scrolling, not pressing.
  if (pressed_.isValid() && indexAt(e->position().toPoint()) != pressed_) longPress_->stop();
}

void CardGrid::mouseReleaseEvent(QMouseEvent* e) {
  QListView::mouseReleaseEvent(e);
  longPress_->stop();
  const QPersistentModelIndex pressed = pressed_;
  pressed_ = QPersistentModelIndex();
  if (longPressed_) {
    // The long press opened the panel: the release is not a tap too.
    longPressed_ = false;
    return;
  }
  const QModelIndex index = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !pressed.isValid() || pressed != index) return;
  const QRect cell = visualRect(index);
  Activate(index, HitZone(QSizeF(cell.size()), e->position() - QPointF(cell.topLeft())));
}

void CardGrid::contextMenuEvent(QContextMenuEvent* e) {
  const QModelIndex index =
      e->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(e->pos());
  Activate(index, CardZone::Controls);
  e->accept();
}

void CardGrid::keyPressEvent(QKeyEvent* e) {
  const QModelIndex current = currentIndex();
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (current.isValid()) {
    if (e->key() == Qt::Key_Menu || (enter && (e->modifiers() & Qt::ShiftModifier))) {
      Activate(current, CardZone::Controls);
      return;
    }
    if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus || e->key() == Qt::Key_Equal) {
      emit stepRequested(idOf(current), e->key() == Qt::Key_Minus ? -1 : 1);
      return;
    }
  }
  // Space and Enter operate the focused card like a tap on its body.
  if (e->key() == Qt::Key_Space || enter) {
    if (current.isValid()) Activate(current, CardZone::Body);
    return;
  }
  QListView::keyPressEvent(e);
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
  const auto* d = index.data(DeviceListModel::DeviceRole).value<const core::Device*>();
  const bool checked = d != nullptr && d->Controllable && core::TapCommand(*d) && core::IsOn(*d);
  return {index.data(Qt::AccessibleTextRole).toString(), checked};
}

}  // namespace

void CardGrid::reset() {
  // Rows may now hold other cards: the old interfaces go; the next question makes new ones.
  dropAccessibleCards();
  QListView::reset();
  spoken_.clear();
  spokenStale_ = accessibleInUse_;
  noteSpokenIfStale();
}

void CardGrid::SetAccessibleInUse() {
  if (accessibleInUse_) return;
  accessibleInUse_ = true;
  spokenStale_ = true;
  noteSpokenIfStale();
}

void CardGrid::accessibilityActiveChanged(bool active) {
  readerListens_ = active;
  noteSpokenIfStale();
}

void CardGrid::noteSpokenIfStale() {
  if (!spokenStale_ || !isVisible() || !readerListens_ || model() == nullptr) return;
  spokenStale_ = false;
  for (int row = 0; row < model()->rowCount(); ++row) {
    const QModelIndex index = model()->index(row, 0);
    auto [name, checked] = SpokenOf(index);
    spoken_.insert(idOf(index), {std::move(name), checked});
  }
}

void CardGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
  // A hidden grid (another page's) is painted whole when it shows, with the cards as they are
  // then, and its cards say nothing meanwhile: a change costs it nothing. Its cells all have one
  // size and it edits nothing, so the list view keeps nothing else per row to bring up to date.
  if (!isVisible()) {
    spokenStale_ = spokenStale_ || accessibleInUse_;
    return;
  }
  // Past the list view's own step, which measures every changed cell again (a style option
  // each) for cells that all have one size.
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  if (!accessibleInUse_ || !topLeft.isValid() || !bottomRight.isValid()) return;
  if (!readerListens_) {
    spokenStale_ = true;
    return;
  }
  // A repaint (a theme change) must not be spoken: only what the cards say changed.
  if (roles.size() == 1 && roles.front() == DeviceListModel::CardRole) return;
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const QModelIndex index = model()->index(row, 0);
    auto [name, checked] = SpokenOf(index);
    Spoken& was = spoken_[idOf(index)];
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
      look::Announce(this, was.name);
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

void CardGrid::showEvent(QShowEvent* e) {
  QListView::showEvent(e);
  noteSpokenIfStale();
}

QBrush CardGrid::background() const {
  // The grid's own palette: told of a change before the viewport, which inherits it.
  return palette().brush(viewport()->backgroundRole());
}

void CardGrid::tellCardsTheBackground() {
  const QBrush bg = background();
  DeviceCard::Options options = delegate_->Options();
  options.surround = bg.style() == Qt::SolidPattern ? bg.color() : QColor();
  delegate_->SetOptions(options);
}

void CardGrid::changeEvent(QEvent* e) {
  QListView::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) tellCardsTheBackground();
}

bool CardGrid::coveredByOneCard(const QRegion& region) const {
  if (!delegate_->Options().surround.isValid()) return false;
  const QRect box = region.boundingRect();
  const QModelIndex at = indexAt(box.center());
  if (!at.isValid() || !visualRect(at).contains(box)) return false;
  // A stale card is drawn see-through; at a fractional pixel ratio a card may leave a sliver
  // of its cell.
  const qreal dpr = viewport()->devicePixelRatioF();
  return dpr == std::floor(dpr) && !at.data(DeviceListModel::StaleRole).toBool();
}

void CardGrid::paintEvent(QPaintEvent* e) {
  // The usual repaint is one changed card, which covers its cell whole: nothing to fill then.
  if (!coveredByOneCard(e->region())) {
    QPainter p(viewport());
    const QBrush bg = background();
    for (const QRect& r : e->region())
      p.fillRect(r, bg);
  }
  QListView::paintEvent(e);
}

void CardGrid::resizeEvent(QResizeEvent* e) {
  QListView::resizeEvent(e);
  Recentre();
}

void CardGrid::ApplyCardSize() {
  Recentre();
  // Uniform item sizes are measured once; a new layout pass measures them again.
  doItemsLayout();
  viewport()->update();
}

}  // namespace velmo::components
