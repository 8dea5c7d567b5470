// What a screen reader sees of a card grid: a named list whose items are the cards, each named
// by its device and state, with the card's tap as its default action (none on read-only
// devices) and Favourite and History as further ones. Qt's own item-view interface offers only
// a select-cell toggle that switches nothing.
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace velmo::components {

// Installs the factory that gives card grids their interface; once per process, idempotent.
void InstallCardAccessibility();

// Action names of a card beyond QAccessibleActionInterface::pressAction().
QString CardFavoriteAction();
QString CardHistoryAction();

}  // namespace velmo::components
