// Text as the device search compares it, and the key of a record the search looks in. Safe on
// any thread: the keys of a whole list are folded off the UI thread.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

#include "models/device.h"

namespace velmo::qt {

// Text as the search compares it: case-folded, accents and other marks dropped, compatibility
// forms (ligatures, full-width letters) and a few letters without a decomposition spelled out.
QString FoldForSearch(QStringView text);

// What the search compares a record's words with, its room aside: the folded name, type and
// state text (in the current language). The name comes first, so ordering by name compares keys.
QString SearchKey(const core::Device& d);
std::vector<QString> SearchKeys(const std::vector<core::Device>& devices);

}  // namespace velmo::qt
