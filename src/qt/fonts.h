// The font database, filled ahead of need.
#pragma once

namespace velmo::qt {

// Reads the system's fonts (fontconfig's configuration and caches, Qt's font database, the
// application font's match) on a background thread, so that the first text the window lays out
// finds them read. Call once the QGuiApplication exists.
void LoadFontsInBackground();

}  // namespace velmo::qt
