// Paints the cards of a card grid: each row's card from the model's CardRole, faded while the
// records are the last known ones, with a ring on the card the keyboard acts on. No widget per
// card: painting costs only the visible cells, each from its card's own cache.
#pragma once

#include <QStyledItemDelegate>

#include <cstdint>

#include "components/device_card.h"
#include "util/instant.h"

namespace velmo::components {

class DeviceCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // How opaque the cards are drawn while their records are the last known ones.
  static constexpr double kStaleOpacity = 0.5;

  explicit DeviceCardDelegate(QObject* parent = nullptr,
                              const core::Clock& clock = core::SystemClock());

  // What the page's cards show beyond their records (the favourite star).
  void SetOptions(DeviceCard::Options options) { options_ = options; }
  const DeviceCard::Options& Options() const { return options_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Cells painted so far (the benchmark and tests check that an unchanged refresh paints none).
  uint64_t paintCount() const { return paints_; }

 private:
  const core::Clock& clock_;
  DeviceCard::Options options_;
  mutable uint64_t paints_ = 0;
};

}  // namespace velmo::components
