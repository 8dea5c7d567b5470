// The view of a device page: a grid of cards over the page's DeviceFilterModel. It turns what the
// user does into signals naming the device (a tap on a zone of a card, a long press, a
// right-click, the keys), and leaves acting on them to the controller. Its columns sit in the
// middle of the width, not against the left edge with an empty band on the right.
//
// It also keeps what a screen reader knows of its cards (see card_accessible.h) and tells it
// when a card's name or on/off state changes, while one listens.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

#include <map>

#include "components/device_card.h"
#include "util/instant.h"

class QTimer;

namespace velmo::components {

class DeviceCardDelegate;
class DeviceFilterModel;

class CardGrid : public QListView, private QAccessible::ActivationObserver {
  Q_OBJECT

 public:
  // How long a press makes a long press.
  static constexpr int kLongPressMs = 600;

  explicit CardGrid(QWidget* parent = nullptr, const core::Clock& clock = core::SystemClock());
  ~CardGrid() override;

  // Shows the page's cards: icon mode, uniform fixed-size cells that wrap into rows, no selection,
  // smooth vertical scrolling.
  void SetCards(DeviceFilterModel* cards);
  DeviceFilterModel* Cards() const { return cards_; }
  DeviceCardDelegate* Delegate() const { return delegate_; }
  // The page's cards show the favourite star (and a tap on it is told).
  void SetFavoriteShown(bool shown);

  // Does what a tap on `zone` of the card at `index` does (the screen reader's actions too).
  // Returns whether the card answers that zone.
  bool Activate(const QModelIndex& index, CardZone zone);

  // Moves the columns to the middle of the current width (resizes and card sizes).
  void Recentre();
  // After SetCardSize: measures the cells again.
  void ApplyCardSize();

  // The accessible interfaces of the cards asked for so far, by row; and whether the grid's
  // interface was asked for at all. Qt asks for it at every focus change, reader or not: events
  // are worked out only while a reader listens too.
  std::map<int, QAccessible::Id> accessibleCards_;
  bool accessibleInUse() const { return accessibleInUse_; }
  void SetAccessibleInUse();

  void reset() override;

 signals:
  // A tap on the body (Space or Enter on the focused card too) or on the star.
  void tapped(const QString& id, velmo::components::CardZone zone);
  void historyRequested(const QString& id);
  // The control panel: the mark on the card, a right-click, a long press, the Menu key or
  // Shift+Enter.
  void controlsRequested(const QString& id);
  // `+` (1) or `-` (-1) on the focused card.
  void stepRequested(const QString& id, int delta);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  QString idOf(const QModelIndex& index) const;
  // What the cards are painted on; they are told it, so that each covers its whole cell.
  QBrush background() const;
  void tellCardsTheBackground();
  bool coveredByOneCard(const QRegion& region) const;
  void dropAccessibleCards();
  // Notes what every card says now, once it is out of date and the grid shown to a listening
  // reader.
  void noteSpokenIfStale();
  void accessibilityActiveChanged(bool active) override;

  DeviceFilterModel* cards_ = nullptr;
  DeviceCardDelegate* delegate_;
  QTimer* longPress_;
  QPersistentModelIndex pressed_;
  bool longPressed_ = false;
  bool accessibleInUse_ = false;
  // What each card last said (name and checked state), by device ID.
  struct Spoken {
    QString name;
    bool checked = false;
  };
  QHash<QString, Spoken> spoken_;
  // Cards changed while the grid was hidden or no reader listened: what they say is noted again
  // when it shows to a listening reader.
  bool spokenStale_ = false;
  // Whether a screen reader listens, as the platform last said (it tells every change).
  bool readerListens_ = QAccessible::isActive();
};

}  // namespace velmo::components

Q_DECLARE_METATYPE(velmo::components::CardZone)
