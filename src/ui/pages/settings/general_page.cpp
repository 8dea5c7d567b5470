/*
 * Builds the General settings tab and keeps a working copy of its values. The constructor copies
 * the stored configuration into member fields and builds widgets, each of which writes back to its
 * field and calls markChanged. building_ keeps signals raised during construction, or during
 * Leave, from counting as changes. The interval, theme and card size are passed to their callbacks
 * as soon as they change, for preview. save() writes only the values that differ from the
 * configuration through ConfigStore::Change and runs the callbacks when the write succeeds. The
 * update check runs in the background, and dialogs it opens are deleted with the page.
 */
#include "ui/pages/settings/general_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

#include "components/control_panel.h"
#include "components/device_card.h"
#include "components/update_dialog.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/radio.h"
#include "look/separator.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/config_store.h"
#include "qt/text.h"
#include "ui/pages/settings/footer_pages_editor.h"
#include "ui/pages/settings/settings_widgets.h"
#include "util/context.h"
#include "util/format.h"

namespace velmo::ui {

using namespace look;
using config::AppConfig;
using core::Result;
using i18n::T;
using qt::QStr;
using qt::Tr;
using settings::Label;
using settings::MessageBox;
using settings::Row;
using settings::Tint;
using settings::VerticalScroll;

namespace {

// The choices of the general tab: translated label, stored value.
struct Choice {
  QString label;
  // The stored value also forms the radio button's object name (prefix + value), which Leave uses
  // to find the button again.
  std::string value;
};

std::vector<Choice> ThemeChoices() {
  return {{Tr("settings.general.theme.system"), "system"},
          {Tr("settings.general.theme.light"), "light"},
          {Tr("settings.general.theme.dark"), "dark"}};
}

std::vector<Choice> CardSizeChoices() {
  return {{Tr("settings.general.cardsize.normal"), "normal"},
          {Tr("settings.general.cardsize.large"), "large"}};
}

// One choice per language, in the order the registry lists them.
std::vector<Choice> LanguageChoices() {
  std::vector<Choice> out;
  for (const auto& l : i18n::Languages())
    out.push_back({QStr(l.Label), l.Code});
  return out;
}

// A vertical group of radio buttons with the entry of `current` selected (the first when none
// matches); `onChosen` gets the chosen value.
QWidget* RadioGroup(const std::vector<Choice>& choices, const std::string& current,
                    const QString& namePrefix, QWidget* parent,
                    std::function<void(const std::string&)> onChosen) {
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(CurrentTheme().padding / 2);
  auto* group = new QButtonGroup(box);
  group->setExclusive(true);
  // Falls back to index 0 when current matches no value; for example, a stored theme "xx" selects
  // the first button.
  int selected = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    auto* b = new QRadioButton(choices[i].label, box);
    look::StyleRadio(b);
    b->setObjectName(namePrefix + QStr(choices[i].value));
    group->addButton(b, static_cast<int>(i));
    l->addWidget(b);
    if (choices[i].value == current) selected = static_cast<int>(i);
  }
  // The initial button is checked before the connection below exists, so showing the group never
  // calls onChosen.
  if (!choices.empty()) group->button(selected)->setChecked(true);
  QObject::connect(group, &QButtonGroup::idToggled, box,
                   [choices, onChosen = std::move(onChosen)](int id, bool checked) {
                     if (checked && id >= 0 && static_cast<size_t>(id) < choices.size()) {
                       onChosen(choices[static_cast<size_t>(id)].value);
                     }
                   });
  return box;
}

// Ties a group of choices to its heading for a screen reader: the group and each choice in it
// carry the heading's text.
QWidget* Named(const QString& heading, QWidget* group) {
  group->setAccessibleName(heading);
  // findChildren searches recursively, so every radio button in the group gets the heading as its
  // description.
  for (auto* b : group->findChildren<QAbstractButton*>())
    b->setAccessibleDescription(heading);
  return group;
}

}  // namespace

GeneralPage::GeneralPage(qt::ConfigStore& config, QWidget* window, QWidget* parent)
    : QWidget(parent), config_(config), window_(window), cfg_(config.Current()) {
  const int pad = CurrentTheme().padding;
  building_ = true;
  interval_ = cfg_.GetRefreshInterval();
  theme_ = cfg_.GetTheme();
  language_ = cfg_.GetLanguage();
  // Without a stored choice the page shows the size the cards have, not a nominal default.
  cardSize_ = !cfg_.CardSize.empty()                                 ? cfg_.CardSize
              : components::CardSize() == components::kCardSizeLarge ? "large"
                                                                     : "normal";
  // The card size in force at build time, used by Leave when the configuration stores no size.
  savedSize_ = cardSize_;
  updateCheckEnabled_ = cfg_.IsUpdateCheckEnabled();
  confirmDangerous_ = cfg_.IsConfirmDangerous();
  // Unset alert flags count as on and an unset keep-in-tray counts as off; save's set() uses the
  // same defaults, so an unchanged flag stays unset.
  alertSmoke_ = cfg_.AlertSmoke.value_or(true);
  alertFlood_ = cfg_.AlertFlood.value_or(true);
  alertPanel_ = cfg_.AlertSecurityPanel.value_or(true);
  alertDoors_ = cfg_.AlertDoorsWhileArmed.value_or(true);
  trayIcon_ = cfg_.IsTrayIconEnabled();
  keepInTray_ = cfg_.KeepRunningInTray.value_or(false);

  QWidget* outer = this;
  auto* ol = new QVBoxLayout(outer);
  ol->setContentsMargins(pad * 3, pad * 3, pad * 3, pad);
  ol->setSpacing(pad);

  // Top block: stays in place while the settings scroll.
  QHBoxLayout* tl = nullptr;
  QWidget* top = Row(outer, &tl);
  auto* body = Label(Tr("settings.general.body"), top, true);
  tl->addWidget(body, 1);
  saveButton_ = new QPushButton(ThemeIcon("documentSave"), Tr("settings.general.save"), top);
  saveButton_->setObjectName(QStringLiteral("general.save"));
  saveButton_->setCursor(Qt::PointingHandCursor);
  // Medium means nothing is unsaved; markChanged raises the button to Warning.
  setSaveImportance(Importance::Medium);
  tl->addWidget(saveButton_);
  ol->addWidget(top);
  status_ = Label(QString(), outer, true);
  status_->setObjectName(QStringLiteral("general.status"));
  // Its line is kept while it is hidden: "Saved" coming and going moves nothing.
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing());
  {
    QSizePolicy keep = status_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    status_->setSizePolicy(keep);
  }
  status_->hide();
  ol->addWidget(status_);
  ol->addWidget(new SeparatorLine(outer));
  // The one-shot timer is parented to status_, so it is deleted with it. Each successful save
  // restarts it, and the note is hidden after kSavedNoteMs.
  statusTimer_ = new QTimer(status_);
  statusTimer_->setSingleShot(true);
  statusTimer_->setInterval(kSavedNoteMs);
  QObject::connect(statusTimer_, &QTimer::timeout, status_, [this] {
    status_->clear();
    status_->hide();
  });

  auto* inner = new QWidget();
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(0, pad, pad, pad);
  box->setSpacing(pad * 2);

  auto intervalText = [](int seconds) {
    return QStr(core::Format("%s: %d s", T("settings.general.refresh_interval"), seconds));
  };
  intervalLabel_ = Label(intervalText(interval_), inner, true);
  intervalLabel_->setObjectName(QStringLiteral("general.interval.label"));
  box->addWidget(intervalLabel_);
  auto* slider = new QSlider(Qt::Horizontal, inner);
  slider->setObjectName(QStringLiteral("general.interval"));
  slider->setRange(1, 60);
  slider->setSingleStep(1);
  slider->setPageStep(5);
  // The value is set before the slider is connected, so the stored interval does not count as a
  // change.
  slider->setValue(interval_);
  slider->setAccessibleName(Tr("settings.general.refresh_interval"));
  intervalLabel_->setBuddy(slider);
  QObject::connect(slider, &QSlider::valueChanged, slider, [this, intervalText](int v) {
    interval_ = v;
    intervalLabel_->setText(intervalText(v));
    markChanged();
    // The new interval takes effect at once through the callback; it reaches the file only on
    // save.
    if (onRefreshIntervalChanged_) onRefreshIntervalChanged_(interval_);
  });
  box->addWidget(slider);
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.language"), inner, false, true));
  box->addWidget(Named(Tr("settings.general.language"),
                       RadioGroup(LanguageChoices(), language_, QStringLiteral("general.language."),
                                  inner, [this](const std::string& code) {
                                    // The language is only recorded here; it is passed on after a
                                    // successful save, because that callback rebuilds the window.
                                    language_ = code;
                                    markChanged();
                                  })));
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.theme"), inner, false, true));
  box->addWidget(
      Named(Tr("settings.general.theme"),
            themeGroup_ = RadioGroup(ThemeChoices(), theme_, QStringLiteral("general.theme."),
                                     inner, [this](const std::string& value) {
                                       theme_ = value;
                                       markChanged();
                                       // The theme is previewed at once; Leave puts back the saved
                                       // one if the user leaves without saving.
                                       if (onThemeChanged_) onThemeChanged_(theme_);
                                     })));
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.cardsize"), inner, false, true));
  auto* sizeHint = Label(Tr("settings.general.cardsize.hint"), inner, true);
  sizeHint->setForegroundRole(QPalette::PlaceholderText);
  box->addWidget(sizeHint);
  box->addWidget(Named(
      Tr("settings.general.cardsize"),
      cardSizeGroup_ = RadioGroup(CardSizeChoices(), cardSize_, QStringLiteral("general.cardsize."),
                                  inner, [this](const std::string& value) {
                                    cardSize_ = value;
                                    markChanged();
                                    if (onCardSizeChanged_) onCardSizeChanged_(cardSize_);
                                  })));
  box->addWidget(new SeparatorLine(inner));

  auto* confirm = new QCheckBox(Tr("settings.confirm_dangerous"), inner);
  confirm->setObjectName(QStringLiteral("general.confirm_dangerous"));
  confirm->setChecked(confirmDangerous_);
  QObject::connect(confirm, &QCheckBox::toggled, confirm, [this](bool on) {
    confirmDangerous_ = on;
    markChanged();
  });
  box->addWidget(confirm);
  box->addWidget(new SeparatorLine(inner));

  // This editor saves its own changes, so it never calls markChanged and is not part of save().
  box->addWidget(new FooterPagesEditor(config_, inner));
  box->addWidget(new SeparatorLine(inner));

  addDesktopOptions(inner, box);

  // Offered only by a build that knows where to ask.
  updateSection_ = new QWidget(inner);
  updateSection_->setObjectName(QStringLiteral("general.updates"));
  auto* us = new QVBoxLayout(updateSection_);
  us->setContentsMargins(0, 0, 0, 0);
  us->setSpacing(pad * 2);
  us->addWidget(Label(Tr("settings.general.updates"), updateSection_, false, true));
  auto* updateHint = Label(Tr("settings.general.update_check.hint"), updateSection_, true);
  updateHint->setForegroundRole(QPalette::PlaceholderText);
  us->addWidget(updateHint);
  QHBoxLayout* ul = nullptr;
  QWidget* updateRow = Row(updateSection_, &ul);
  auto* enabled = new QCheckBox(Tr("settings.general.update_check"), updateRow);
  enabled->setObjectName(QStringLiteral("general.update_check"));
  enabled->setChecked(updateCheckEnabled_);
  enabled->setAccessibleName(Tr("a11y.update_check"));
  QObject::connect(enabled, &QCheckBox::toggled, enabled, [this](bool on) {
    updateCheckEnabled_ = on;
    markChanged();
  });
  ul->addWidget(enabled, 1);
  checkButton_ =
      new QPushButton(ThemeIcon("viewRefresh"), Tr("settings.general.update_check.now"), updateRow);
  checkButton_->setObjectName(QStringLiteral("general.check_now"));
  checkButton_->setCursor(Qt::PointingHandCursor);
  QObject::connect(checkButton_, &QPushButton::clicked, checkButton_, [this] { checkNow(); });
  ul->addWidget(checkButton_);
  us->addWidget(updateRow);
  checkResult_ = Label(QString(), updateSection_, true);
  checkResult_->setObjectName(QStringLiteral("general.check_result"));
  checkResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  checkResult_->hide();
  us->addWidget(checkResult_);
  box->addWidget(updateSection_);
  // endpoint_ starts as the build's endpoint; SetUpdateEndpoint can change the visibility later.
  updateSection_->setVisible(!endpoint_.BaseURL.empty());
  box->addStretch(1);

  scroll_ = VerticalScroll(inner, outer);
  ol->addWidget(scroll_, 1);
  QObject::connect(saveButton_, &QPushButton::clicked, saveButton_, [this] { save(); });
  // From here on, widget signals count as user changes.
  building_ = false;
}

GeneralPage::~GeneralPage() {
  // Dialogs hold actions on this page: they go with it.
  for (auto& d : dialogs_)
    delete d.data();
}

void GeneralPage::SetUpdateEndpoint(update::Endpoint endpoint) {
  endpoint_ = std::move(endpoint);
  if (updateSection_) updateSection_->setVisible(!endpoint_.BaseURL.empty());
}

void GeneralPage::Leave() {
  // A look tried and not saved goes with the page: the one saved is back in force. Choosing its
  // button passes it on as a click would, without counting as a change.
  const std::string savedTheme = cfg_.GetTheme();
  // Without a stored card size, the size in force at build time counts as saved.
  const std::string savedSize = !cfg_.CardSize.empty() ? cfg_.CardSize : savedSize_;
  auto choose = [this](QWidget* group, const QString& name) {
    // If no button matches the saved value, nothing is changed.
    auto* b = group ? group->findChild<QAbstractButton*>(name) : nullptr;
    if (b == nullptr) return;
    // Checking the button still runs the group's onChosen, which sets theme_ or cardSize_ and
    // calls the preview callback with the saved value. Only markChanged is silenced, so changes_
    // stays the same. For example, saved "light" while "dark" is tried checks general.theme.light.
    building_ = true;
    b->setChecked(true);
    building_ = false;
  };
  if (theme_ != savedTheme)
    choose(themeGroup_, QStringLiteral("general.theme.") + QStr(savedTheme));
  if (cardSize_ != savedSize) {
    choose(cardSizeGroup_, QStringLiteral("general.cardsize.") + QStr(savedSize));
  }
}

void GeneralPage::Reload() {
  // Only the configuration copy and the tray options are refreshed; working values and widgets
  // keep what the user set.
  cfg_ = config_.Current();
  updateTrayOptions();
}

void GeneralPage::keep(QDialog* dialog) {
  // Drops entries for dialogs that are already destroyed, so the list does not grow with every
  // check.
  std::erase_if(dialogs_, [](const QPointer<QDialog>& d) { return d.isNull(); });
  dialogs_.emplace_back(dialog);
}

void GeneralPage::addDesktopOptions(QWidget* inner, QVBoxLayout* box) {
  // Each checkbox is bound by reference to a member flag of this page; toggling it writes the flag
  // and marks a change.
  auto check = [this, inner](const char* key, const char* name, bool& value) {
    auto* c = new QCheckBox(Tr(key), inner);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(value);
    QObject::connect(c, &QCheckBox::toggled, c, [this, &value](bool on) {
      value = on;
      markChanged();
    });
    return c;
  };
  box->addWidget(Label(Tr("settings.alerts.heading"), inner, false, true));
  auto* alertsHint = Label(Tr("settings.alerts.hint"), inner, true);
  alertsHint->setForegroundRole(QPalette::PlaceholderText);
  box->addWidget(alertsHint);
  box->addWidget(check("settings.alerts.smoke", "general.alert_smoke", alertSmoke_));
  box->addWidget(check("settings.alerts.flood", "general.alert_flood", alertFlood_));
  box->addWidget(check("settings.alerts.panel", "general.alert_panel", alertPanel_));
  box->addWidget(check("settings.alerts.doors", "general.alert_doors", alertDoors_));
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.tray.heading"), inner, false, true));
  trayIconBox_ = check("settings.tray.icon", "general.tray_icon", trayIcon_);
  keepInTrayBox_ = check("settings.tray.keep", "general.keep_in_tray", keepInTray_);
  // This is connected after check's own slot, and Qt calls slots in connection order, so trayIcon_
  // is already updated when the options are checked again.
  QObject::connect(trayIconBox_, &QCheckBox::toggled, trayIconBox_,
                   [this] { updateTrayOptions(); });
  box->addWidget(trayIconBox_);
  box->addWidget(keepInTrayBox_);
  trayNote_ = Label(Tr("settings.tray.unavailable"), inner, true);
  trayNote_->setObjectName(QStringLiteral("general.tray_note"));
  trayNote_->setForegroundRole(QPalette::PlaceholderText);
  box->addWidget(trayNote_);
  box->addWidget(new SeparatorLine(inner));
  updateTrayOptions();
}

void GeneralPage::updateTrayOptions() {
  if (!trayIconBox_) return;
  // An injected tray probe takes precedence over Qt's own check.
  const bool available =
      trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
  trayIconBox_->setEnabled(available);
  // Keep-in-tray is disabled without the icon, but its value is kept and still saved.
  keepInTrayBox_->setEnabled(available && trayIcon_);
  trayNote_->setVisible(!available);
}

void GeneralPage::markChanged() {
  if (building_) return;
  // The counter lets save tell whether anything changed while the write was running.
  ++changes_;
  setSaveImportance(Importance::Warning);
  saveButton_->setToolTip(Tr("settings.general.unsaved.hint"));
}

void GeneralPage::setSaveImportance(Importance importance) {
  SetImportance(saveButton_, importance);
  saveButton_->setIcon(ThemeIcon("documentSave", importance));
}

void GeneralPage::save() {
  // This comparison must come before apply(cfg_) below, which replaces cfg_'s language.
  const bool languageChanged = language_ != cfg_.GetLanguage();
  const int interval = interval_;
  // Values are copied so that edits made while the write runs change neither what is saved nor
  // what the callbacks receive.
  const std::string theme = theme_, language = language_, cardSize = cardSize_;
  const bool updateCheck = updateCheckEnabled_;
  const bool confirm = confirmDangerous_;
  const bool smoke = alertSmoke_, flood = alertFlood_, panel = alertPanel_, doors = alertDoors_;
  const bool trayIcon = trayIcon_, keepInTray = keepInTray_;
  // The confirmation setting takes effect at once, whether or not the write succeeds.
  components::SetConfirmDangerous(confirm);
  auto apply = [=](AppConfig& c) {
    // Written only when it differs from what is in effect: a default stays a default.
    if (confirm != c.IsConfirmDangerous()) c.ConfirmDangerous = confirm;
    if (interval != c.GetRefreshInterval()) c.RefreshIntervalSec = interval;
    if (theme != c.GetTheme()) c.Theme = theme;
    if (language != c.GetLanguage()) c.Language = language;
    // The raw field is compared, so a size shown only as the default (an empty CardSize with
    // "normal" chosen) is written out.
    if (cardSize != c.CardSize) c.CardSize = cardSize;
    if (updateCheck != c.IsUpdateCheckEnabled()) {
      c.SetUpdateCheckEnabled(updateCheck);
      // Switching the update check on or off also clears the date of the last check.
      c.ResetUpdateCheckDate();
    }
    auto set = [](std::optional<bool>& flag, bool value, bool byDefault) {
      // For example, smoke on with AlertSmoke unset gives value_or(true) = true, so the flag stays
      // unset.
      if (value != flag.value_or(byDefault)) flag = value;
    };
    set(c.AlertSmoke, smoke, true);
    set(c.AlertFlood, flood, true);
    set(c.AlertSecurityPanel, panel, true);
    set(c.AlertDoorsWhileArmed, doors, true);
    set(c.TrayIcon, trayIcon, false);
    set(c.KeepRunningInTray, keepInTray, false);
  };
  // The local copy is updated before the write completes, so onDesktopChanged_ and Leave see the
  // new values; this happens even if the write later fails.
  apply(cfg_);

  // For example, with changes_ at 3 when saving and one toggle during the write, changes_ becomes
  // 4 and the button stays at Warning.
  const unsigned changesAtSave = changes_;
  config_.Change(apply, qt::ConfigStore::Scope::General, saveButton_,
                 [=, this](const Result<>& saved) {
                   if (!saved) {
                     // On failure the timer is stopped so the error stays visible, and no callback
                     // runs.
                     statusTimer_->stop();
                     status_->setText(QStr(core::Format("❌ %v", saved.error())));
                     Tint(status_, ColorName::Error);
                     status_->show();
                     return;
                   }
                   status_->setText(Tr("settings.general.saved"));
                   Tint(status_, ColorName::Success);
                   status_->show();
                   if (changes_ == changesAtSave) {
                     setSaveImportance(Importance::Medium);
                     saveButton_->setToolTip(QString());
                   }
                   if (onRefreshIntervalChanged_) onRefreshIntervalChanged_(interval);
                   if (onThemeChanged_) onThemeChanged_(theme);
                   if (onCardSizeChanged_) onCardSizeChanged_(cardSize);
                   if (onDesktopChanged_) onDesktopChanged_(cfg_);
                   statusTimer_->start();
                   // Last: the application builds its window again in the new language.
                   if (languageChanged && onLanguageChanged_) onLanguageChanged_(language);
                 });
}

void GeneralPage::checkNow() {
  // The button stays disabled until the answer arrives, so only one check runs at a time.
  checkButton_->setEnabled(false);
  checkResult_->setText(Tr("settings.general.update_check.checking"));
  Tint(checkResult_, std::nullopt);
  checkResult_->show();
  if (scroll_) scroll_->ensureWidgetVisible(checkResult_);
  // The endpoint is copied so the background task does not read this page.
  const update::Endpoint endpoint = endpoint_;
  qt::RunThenCallback(
      [endpoint] {
        const auto ctx =
            core::Context::WithTimeout(core::Context::Background(), update::kCheckTimeout);
        return update::Check(ctx, endpoint, update::kCurrentVersion, true);
      },
      checkButton_,
      [this](Result<update::Info> r) {
        checkButton_->setEnabled(true);
        if (!r) {
          checkResult_->setText(QStr(core::Format(T("settings.general.update_check.error"),
                                                  i18n::UserErrorText(r.error()))));
          Tint(checkResult_, ColorName::Error);
          // The answer is seen where it is written, however far down the page.
          if (scroll_) scroll_->ensureWidgetVisible(checkResult_);
          return;
        }
        // "Today" comes from clock_, which SetClock can replace; the date is written both to the
        // local copy and to the file.
        auto mark = [today = update::CheckDate(clock_->Now())](AppConfig& c) {
          c.MarkUpdateChecked(today);
        };
        mark(cfg_);
        // No result callback is given, so a failure to record the date is not reported.
        config_.Change(mark, qt::ConfigStore::Scope::General);
        checkResult_->clear();
        checkResult_->hide();
        // Without a window the page opens no dialog.
        if (!window_) return;
        if (r->Available) {
          // The dialog is kept so it is deleted with the page, since it refers to this page.
          keep(components::ShowUpdateDialog(*r, window_));
          return;
        }
        auto* box =
            MessageBox(QMessageBox::Information, Tr("settings.general.updates"),
                       Tr("settings.general.update_check.uptodate"), window_, "settings.uptodate");
        box->addButton(QMessageBox::Ok);
        keep(box);
        box->open();
      });
}

}  // namespace velmo::ui
