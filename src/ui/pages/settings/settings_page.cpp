/*
 * Builds the settings page as a tab widget with two tabs: the servers list, which scrolls, and the
 * general settings. Both get the same ConfigStore and the window that parents their dialogs.
 */
#include "ui/pages/settings/settings_page.h"

#include <QScrollArea>
#include <QTabWidget>

#include "components/tab_accessible.h"
#include "qt/text.h"
#include "ui/pages/settings/settings_widgets.h"

namespace velmo::ui {

SettingsPage::SettingsPage(qt::ConfigStore& config, QWidget* window, QWidget* parent)
    : BasePage(qt::Tr("page.settings.title"), nullptr, {}, PageKind::General) {
  // Tab accessibility is installed before the tab widget is created.
  components::InstallTabAccessibility();
  auto* tabs = new QTabWidget(parent);
  tabs->setObjectName(QStringLiteral("settings"));
  tabs->setTabPosition(QTabWidget::North);
  tabs->setDocumentMode(true);
  servers_ = new ServersPage(config, window);
  auto* backend = settings::VerticalScroll(servers_, tabs);
  backend->setObjectName(QStringLiteral("settings.backend"));
  tabs->addTab(backend, qt::Tr("settings.backend.section"));
  general_ = new GeneralPage(config, window, tabs);
  general_->setObjectName(QStringLiteral("settings.general"));
  tabs->addTab(general_, qt::Tr("settings.general.section"));
  content_ = tabs;
  SetContent(tabs);
}

SettingsPage::~SettingsPage() {
  // content_ is a QPointer, so if the parent already deleted the tabs this deletes null.
  delete content_.data();
}

std::shared_ptr<SettingsPage> NewSettingsPage(qt::ConfigStore& config, QWidget* window,
                                              QWidget* parent) {
  return std::make_shared<SettingsPage>(config, window, parent);
}

void SettingsPage::ShowGeneral() {
  // qobject_cast returns null when content_ is gone or is not the tab widget, and then nothing
  // changes.
  if (auto* tabs = qobject_cast<QTabWidget*>(content_.data())) tabs->setCurrentWidget(general_);
}

// Each tab's working copy is refreshed from the store every time the page is shown.
void SettingsPage::OnShow() {
  servers_->Reload();
  general_->Reload();
}

}  // namespace velmo::ui
