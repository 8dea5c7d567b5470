#include "components/device_card_delegate.h"

#include <QPainter>

#include "components/device_list_model.h"
#include "look/theme.h"

namespace velmo::components {

DeviceCardDelegate::DeviceCardDelegate(QObject* parent, const core::Clock& clock)
    : QStyledItemDelegate(parent), clock_(clock) {}

void DeviceCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const auto* card = index.data(DeviceListModel::CardRole).value<DeviceCard*>();
  if (card == nullptr) return;
  ++paints_;
  if (index.data(DeviceListModel::StaleRole).toBool()) {
    // Last known values while the server cannot be read: visibly not current.
    painter->save();
    painter->setOpacity(kStaleOpacity);
    card->Paint(painter, QRectF(option.rect), options_, clock_);
    painter->restore();
  } else {
    card->Paint(painter, QRectF(option.rect), options_, clock_);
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

}  // namespace velmo::components
