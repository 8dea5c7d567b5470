// The dialog that offers a newer version: its number and date, the changelog, and a button that
// opens the download page of the user's language in the browser.
#pragma once

#include <QDialog>
#include <QPointer>

#include "update/update.h"

namespace velmo::components {

// Width of the dialog; its height follows the content.
inline constexpr int kUpdateDialogWidth = 320;

// Opens the dialog over `window` (a top-level dialog when it is null) without waiting for it.
// UI thread only. The dialog deletes itself when it closes.
QPointer<QDialog> ShowUpdateDialog(const update::Info& info, QWidget* window);

}  // namespace velmo::components
