/*
 * Gives BasePage a default Refresh that only writes the page's title to the log.
 */
#include "ui/pages/page.h"

#include "util/log.h"

namespace velmo::ui {

void BasePage::Refresh() {
  core::LogLine("Refresh chiamato per pagina: " + title_.toStdString());
}

}  // namespace velmo::ui
