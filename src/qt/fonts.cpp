#include "qt/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "qt/background.h"

namespace velmo::qt {

void LoadFontsInBackground() {
  // The database is shared by every thread (and locked while it is filled); the match of the
  // application font is kept in it too.
  RunInBackground([] {
    (void)QFontDatabase::families();
    (void)QFontMetricsF(QGuiApplication::font()).height();
  });
}

}  // namespace velmo::qt
