/*
 * Builds the settings page as two tabs: a list of configured Domoticz backends with add, edit and
 * delete dialogs, and a general tab of preferences that are saved only on demand. The page keeps
 * its own copy of the configuration in cfg_. Each edit is applied to that copy at once, and the
 * same change is handed to the ConfigStore to apply and write; after a successful backend write
 * the copy is read back from the store and the list is redrawn. Connection tests and update checks
 * run on a worker through RunThenCallback and report back on a widget that owns the callback.
 * Every dialog the page opens goes through keep(), so the destructor can delete those still open
 * together with the content.
 */
#include "ui/pages/settings.h"

#include "look/separator.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <optional>

#include "backend/domoticz/domoticz_provider.h"
#include "components/control_panel.h"
#include "components/device_card.h"
#include "components/tab_accessible.h"
#include "components/trust_prompt.h"
#include "components/update_dialog.h"
#include "config/password_store.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/announce.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/radio.h"
#include "look/theme.h"
#include "net/certificate.h"
#include "qt/background.h"
#include "qt/config_store.h"
#include "qt/text.h"
#include "util/context.h"
#include "util/format.h"

namespace velmo::ui {

using namespace look;

using config::AppConfig;
using config::BackendEntry;
using core::Result;
using i18n::T;
using qt::QStr;
using qt::StdStr;
using qt::Tr;

namespace {

// A whole number as typed, with an optional sign and nothing around it.
std::optional<int> ParseWhole(const QString& text) {
  const std::string s = text.toStdString();
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars takes a leading '-' but not '+', so a single '+' is skipped by hand. For example,
  // "+80" gives 80 and "-3" gives -3.
  if (first != last && *first == '+') ++first;
  int value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be consumed and must not be empty, and a value that overflows int is
  // rejected. For example, "80x", " 80", "" and "+" all give nullopt.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// Picks the translation key for a successful test from the way the server let the client log in.
// None, and any value the switch does not list, fall through to the key for no login.
const char* TestOkKey(domoticz::LoginWay way) {
  switch (way) {
    case domoticz::LoginWay::Basic:
      return "settings.form.test.ok.basic";
    case domoticz::LoginWay::Session:
      return "settings.form.test.ok.session";
    case domoticz::LoginWay::None:
      break;
  }
  return "settings.form.test.ok.none";
}

QLabel* Label(const QString& text, QWidget* parent, bool wrapped = false, bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(wrapped);
  // Plain-text format shows markup in translated texts or configured names literally instead of
  // interpreting it.
  l->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

// A 12 x 12 circle in a fixed colour, centred in its cell.
class StatusDot final : public QWidget {
 public:
  StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    // The colour is also exposed as the dotColor property, so it can be read through
    // QObject::property without painting.
    setProperty("dotColor", color_);
    setMinimumSize(12, 12);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {12, 12}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    // The dot is drawn in the largest centred square. A corner radius of 6 on a 12 x 12 square
    // makes a full circle, while at a larger size, such as 20 x 20, the same radius gives a
    // rounded square.
    const int side = std::min(width(), height());
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.drawRoundedRect(r, 6, 6);
  }

 private:
  QColor color_;
};

// A one-line label that shortens its text with an ellipsis instead of growing the row.
class ElidedLabel final : public QLabel {
 public:
  ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The Ignored horizontal policy lets the layout give the label less than its text's width. The
    // tooltip keeps the full text reachable when it is cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
  }
  QSize minimumSizeHint() const override {
    // The label never gets narrower than three ellipsis widths, so a squeezed row still shows
    // something.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
            QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The text is elided at paint time against the current width, so resizing needs no text
    // update, and text() keeps the full string.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    p.drawText(contentsRect(), Qt::AlignLeading | Qt::AlignVCenter, shown);
  }
};

// Creates a row with no margins and returns the widget; its layout is passed out through `layout`
// so the caller can fill it. Spacing is twice the theme padding, for example 16 for a padding of
// 8.
QWidget* Row(QWidget* parent, QHBoxLayout** layout) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(CurrentTheme().padding * 2);
  *layout = l;
  return row;
}

QScrollArea* VerticalScroll(QWidget* body, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  // setWidgetResizable makes the body follow the viewport's width. With horizontal scrolling
  // turned off, wide content has to wrap or elide instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content has its own focusable widgets: the area itself is no Tab stop.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(body);
  return scroll;
}

// The choices of the general tab: translated label, stored value.
struct Choice {
  QString label;
  std::string value;
};

// Colours a status text in a theme colour, or back in the ordinary text colour.
void Tint(QLabel* label, std::optional<ColorName> color) {
  QPalette pal = label->palette();
  // With no colour, the text takes its parent's text colour, so the label must have a parent.
  // Setting the colour explicitly each time replaces any earlier tint.
  pal.setColor(
      QPalette::WindowText,
      color ? ThemeColor(*color) : label->parentWidget()->palette().color(QPalette::WindowText));
  label->setPalette(pal);
}

std::vector<Choice> ThemeChoices() {
  // The second field of each choice is the value kept in the configuration. The labels are
  // translated again each time the list is built.
  return {{Tr("settings.general.theme.system"), "system"},
          {Tr("settings.general.theme.light"), "light"},
          {Tr("settings.general.theme.dark"), "dark"}};
}

std::vector<Choice> CardSizeChoices() {
  return {{Tr("settings.general.cardsize.normal"), "normal"},
          {Tr("settings.general.cardsize.large"), "large"}};
}

std::vector<Choice> LanguageChoices() {
  // Gives one choice per language in the registry's order, labelled with the language's label and
  // stored by its code.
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
  // `selected` starts at the first entry, so an unknown current value still leaves one button
  // checked.
  int selected = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    auto* b = new QRadioButton(choices[i].label, box);
    look::StyleRadio(b);
    // An object name joins the prefix and the stored value, for example general.theme.dark, so it
    // does not depend on the translation.
    b->setObjectName(namePrefix + QStr(choices[i].value));
    group->addButton(b, static_cast<int>(i));
    l->addWidget(b);
    if (choices[i].value == current) selected = static_cast<int>(i);
  }
  // The initial check is made before the connection below, so building the group never calls
  // onChosen.
  if (!choices.empty()) group->button(selected)->setChecked(true);
  // idToggled fires both for the button turned off and for the one turned on; only the checked one
  // is reported. The choices are captured by value because the caller's vector is often a
  // temporary.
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
  // findChildren searches recursively, so every button at any depth under the group gets the
  // description.
  for (auto* b : group->findChildren<QAbstractButton*>())
    b->setAccessibleDescription(heading);
  return group;
}

// What a connection test reports: the text to show, and the certificate that stopped it.
struct TestOutcome {
  std::string text;
  std::optional<net::CertificateInfo> met;
};

QMessageBox* MessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                        QWidget* window, const char* name) {
  // The box is window-modal and deletes itself when closed, and callers show it with open(), so
  // nothing waits for it. Once it is gone, the pointer held by keep() becomes null.
  auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, window);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The page

SettingsPage::SettingsPage(qt::ConfigStore& config, QWidget* window, QWidget* parent)
    : BasePage(Tr("page.settings.title"), nullptr, {}, PageKind::General),
      config_(config),
      window_(window),
      cfg_(config.Current()) {
  // BasePage was constructed with no widget, so the content is built first and then registered.
  // content_ is also kept as the context of configuration writes and for the destructor.
  content_ = buildContent(parent);
  SetContent(content_);
}

SettingsPage::~SettingsPage() {
  // Dialogs and widgets hold actions on this page: they go with it.
  for (auto& d : dialogs_)
    delete d.data();
  delete content_.data();
}

std::shared_ptr<SettingsPage> NewSettingsPage(qt::ConfigStore& config, QWidget* window,
                                              QWidget* parent) {
  return std::make_shared<SettingsPage>(config, window, parent);
}

void SettingsPage::OnShow() {
  // Each showing re-reads the configuration and queries tray availability again. The backend list
  // and the general controls keep what they already show.
  cfg_ = config_.Current();
  updateTrayOptions();
}

void SettingsPage::keep(QDialog* dialog) {
  // Entries whose dialogs are already gone are pruned before the new one is added, so the list
  // holds only dialogs that are still open.
  std::erase_if(dialogs_, [](const QPointer<QDialog>& d) { return d.isNull(); });
  dialogs_.emplace_back(dialog);
}

QWidget* SettingsPage::buildContent(QWidget* parent) {
  components::InstallTabAccessibility();
  auto* tabs = new QTabWidget(parent);
  tabs->setObjectName(QStringLiteral("settings"));
  tabs->setTabPosition(QTabWidget::North);
  tabs->setDocumentMode(true);
  // The backend section is created without a parent; the scroll area's setWidget then takes
  // ownership of it.
  auto* backend = VerticalScroll(buildBackendSection(nullptr), tabs);
  backend->setObjectName(QStringLiteral("settings.backend"));
  tabs->addTab(backend, Tr("settings.backend.section"));
  // The general section builds its own scroll area for its lower part, so its save row stays in
  // place.
  auto* general = buildGeneralSection(tabs);
  general->setObjectName(QStringLiteral("settings.general"));
  tabs->addTab(general, Tr("settings.general.section"));
  return tabs;
}

// ---------------------------------------------------------------------------------------------
// Backend tab

QWidget* SettingsPage::buildBackendSection(QWidget* parent) {
  const int pad = CurrentTheme().padding;
  auto* section = new QWidget(parent);
  auto* box = new QVBoxLayout(section);
  box->setContentsMargins(pad * 3, pad * 3, pad * 3, pad * 3);
  box->setSpacing(pad * 2);

  auto* heading = Label(Tr("settings.backend.configured"), section, false, true);
  box->addWidget(heading);

  auto* list = new QWidget(section);
  list->setObjectName(QStringLiteral("settings.backend.list"));
  // backendList_ is the layout that refreshBackendList empties and refills, and its parent widget
  // holds the rows.
  backendList_ = new QVBoxLayout(list);
  backendList_->setContentsMargins(0, 0, 0, 0);
  backendList_->setSpacing(pad);
  box->addWidget(list);

  auto* add = new QPushButton(ThemeIcon("contentAdd", Importance::High),
                              Tr("settings.backend.add.domoticz"), section);
  add->setObjectName(QStringLiteral("settings.backend.add"));
  add->setCursor(Qt::PointingHandCursor);
  SetImportance(add, Importance::High);
  // A null entry asks the form for a new backend with a fresh ID.
  QObject::connect(add, &QPushButton::clicked, add, [this] { showDomoticzForm(nullptr); });
  auto* addRow = new QWidget(section);
  auto* ar = new QHBoxLayout(addRow);
  ar->setContentsMargins(0, pad, 0, pad);
  ar->addWidget(add);
  ar->addStretch(1);
  box->addWidget(addRow);
  box->addStretch(1);

  // The list is filled once here; later, each successful backend write redraws it.
  refreshBackendList();
  return section;
}

void SettingsPage::refreshBackendList() {
  // Before buildBackendSection has run there is no layout to fill.
  if (backendList_ == nullptr) return;
  QWidget* list = backendList_->parentWidget();
  // Every item is taken out of the layout. Each widget is hidden now and destroyed later through
  // the event loop, so none is destroyed while one of its signals may still be running.
  while (QLayoutItem* item = backendList_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }

  // The built-in demo provider, always there.
  QHBoxLayout* rl = nullptr;
  QWidget* demo = Row(list, &rl);
  demo->setObjectName(QStringLiteral("backend.row.mock"));
  auto* demoDot = new StatusDot(kDotDemo, demo);
  demoDot->setObjectName(QStringLiteral("backend.dot.mock"));
  rl->addWidget(demoDot);
  auto* demoName = new ElidedLabel(Tr("settings.backend.mock.label"), demo);
  demoName->setObjectName(QStringLiteral("backend.name.mock"));
  rl->addWidget(demoName, 1);
  auto* builtin = Label(Tr("settings.backend.mock.builtin"), demo);
  builtin->setForegroundRole(QPalette::PlaceholderText);
  rl->addWidget(builtin);
  backendList_->addWidget(demo);
  // A separator follows every row, the last one included.
  backendList_->addWidget(new SeparatorLine(list));

  // The "none" note appears only when no backends are configured; the demo row is added
  // regardless.
  if (cfg_.Backends.empty()) {
    auto* none = Label(Tr("settings.backend.none"), list);
    none->setObjectName(QStringLiteral("settings.backend.none"));
    none->setForegroundRole(QPalette::PlaceholderText);
    backendList_->addWidget(none);
  }
  for (const BackendEntry& b : cfg_.Backends) {
    backendList_->addWidget(backendRow(b, list));
    backendList_->addWidget(new SeparatorLine(list));
  }
  // updateGeometry makes the enclosing scroll area recompute its size after rows have come and
  // gone.
  list->updateGeometry();
  list->update();
}

QWidget* SettingsPage::backendRow(const BackendEntry& entry, QWidget* parent) {
  const QString id = QStr(entry.ID);
  QHBoxLayout* rl = nullptr;
  QWidget* row = Row(parent, &rl);
  row->setObjectName(QStringLiteral("backend.row.") + id);

  // The dot has three states. For example, IsActive true with Enabled false counts as not active,
  // so that row gets the disabled colour and no badge.
  const bool active = entry.IsActive && entry.Enabled;
  const QColor dotColor = active ? kDotActive : entry.Enabled ? kDotEnabled : kDotDisabled;
  auto* dot = new StatusDot(dotColor, row);
  dot->setObjectName(QStringLiteral("backend.dot.") + id);
  rl->addWidget(dot);

  // The port is appended only when it is positive. For example, with port 8080 the row reads "name
  // —  host:8080", and with port 0 it reads "name  —  host".
  const std::string port = entry.Port > 0 ? core::Format(":%d", entry.Port) : std::string();
  auto* name =
      new ElidedLabel(QStr(core::Format("%s  —  %s%s", entry.Name, entry.Host, port)), row);
  name->setObjectName(QStringLiteral("backend.name.") + id);
  rl->addWidget(name, 1);

  // The badge label is created on every row, empty and uncoloured unless the backend is active.
  auto* badge = Label(active ? Tr("settings.backend.active.badge") : QString(), row, false, true);
  badge->setObjectName(QStringLiteral("backend.badge.") + id);
  if (active) {
    QPalette pal = badge->palette();
    pal.setColor(QPalette::WindowText, kDotActive);
    badge->setPalette(pal);
  }
  rl->addWidget(badge);

  auto* edit = new QPushButton(ThemeIcon("documentCreate"), QString(), row);
  edit->setObjectName(QStringLiteral("backend.edit.") + id);
  edit->setToolTip(Tr("settings.form.title"));
  // Each row's buttons say which backend they act on.
  edit->setAccessibleName(Tr("settings.form.title") + u' ' + QStr(entry.Name));
  edit->setCursor(Qt::PointingHandCursor);
  SetImportance(edit, Importance::Low);
  auto* del = new QPushButton(ThemeIcon("delete"), QString(), row);
  del->setObjectName(QStringLiteral("backend.delete.") + id);
  del->setToolTip(Tr("settings.backend.delete.title"));
  del->setAccessibleName(Tr("settings.backend.delete.title") + u' ' + QStr(entry.Name));
  del->setCursor(Qt::PointingHandCursor);
  SetImportance(del, Importance::Low);
  rl->addWidget(edit);
  rl->addWidget(del);

  // The entry as configured when the button is pressed (the file may have been reloaded since
  // the list was drawn), or as drawn when it is gone from the configuration.
  auto current = [this, entry]() {
    for (const BackendEntry& b : cfg_.Backends) {
      if (b.ID == entry.ID) return b;
    }
    return entry;
  };
  // The entry is copied into a local variable so the pointer handed to the form stays valid for
  // the whole call.
  QObject::connect(edit, &QPushButton::clicked, edit, [this, current] {
    const BackendEntry e = current();
    showDomoticzForm(&e);
  });
  // Deletion also acts on the current entry, so the confirmation shows the name the configuration
  // holds now.
  QObject::connect(del, &QPushButton::clicked, del, [this, current] { confirmDelete(current()); });
  return row;
}

std::string SettingsPage::nextBackendID() const {
  // The search starts at the count plus one and walks up until an ID is free. For example, with
  // domoticz_1 and domoticz_3 configured, n starts at 3, domoticz_3 is taken, and domoticz_4 is
  // returned.
  size_t n = cfg_.Backends.size() + 1;
  for (;;) {
    const std::string id = core::Format("domoticz_%d", n);
    bool taken = false;
    for (const BackendEntry& b : cfg_.Backends)
      taken = taken || b.ID == id;
    if (!taken) return id;
    ++n;
  }
}

void SettingsPage::confirmDelete(const BackendEntry& entry) {
  // Without a window to attach the box to, nothing is asked and nothing is deleted.
  if (!window_) return;
  auto* box = MessageBox(QMessageBox::Question, Tr("settings.backend.delete.title"),
                         QStr(core::Format(T("settings.backend.delete.msg"), entry.Name)), window_,
                         "settings.delete.confirm");
  QPushButton* yes = box->addButton(QMessageBox::Yes);
  QPushButton* no = box->addButton(QMessageBox::No);
  yes->setObjectName(QStringLiteral("confirm.yes"));
  no->setObjectName(QStringLiteral("confirm.no"));
  SetImportance(yes, Importance::Danger);
  // No is the default button, so pressing Enter alone never deletes.
  box->setDefaultButton(no);
  // Only the ID is captured, so the deletion removes whichever entry carries that ID when Yes is
  // pressed.
  const std::string id = entry.ID;
  // The box is the connection's context, so the action goes away together with the box.
  QObject::connect(yes, &QPushButton::clicked, box, [this, id] { deleteBackend(id); });
  keep(box);
  box->open();
}

void SettingsPage::deleteBackend(const std::string& id) {
  // The removal is applied to the page's copy first and then passed to the store, which applies it
  // to its own configuration and writes it.
  auto remove = [id](AppConfig& c) { c.RemoveBackend(id); };
  remove(cfg_);
  // The stored password goes only once the file no longer names the backend, so a failed write
  // never leaves an entry without its password.
  config_.Change(
      remove, qt::ConfigStore::Scope::WithPasswords, content_,
      [this](const Result<>& saved) { afterBackendWrite(saved, "settings.backend.delete.title"); },
      [id](config::AppStorage& storage) { config::OpenPasswordStore(storage)->Remove(id); });
}

QDialog* SettingsPage::showDomoticzForm(const BackendEntry* existing) {
  // With no window there is no form, and callers get nullptr.
  if (!window_) return nullptr;
  const int pad = CurrentTheme().padding;

  // An edited entry keeps its ID, while a new one gets the next free ID. The ID is fixed now and
  // used when saving.
  const std::string id = existing ? existing->ID : nextBackendID();
  const bool editing = existing != nullptr;  // `existing` itself does not outlive this call
  // A username with no password switches the password field's hint and shows the warning below.
  const bool missingPassword =
      existing && !existing->Username.empty() && existing->Password.empty();

  auto* dialog = new QDialog(window_);
  dialog->setObjectName(QStringLiteral("settings.form"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(Tr("settings.form.title"));
  dialog->setMinimumWidth(440);

  auto* box = new QVBoxLayout(dialog);
  box->setContentsMargins(pad * 3, pad * 3, pad * 3, pad * 3);
  box->setSpacing(pad * 2);

  // Each field gets an object name for lookup and a translated placeholder.
  auto entryField = [dialog](const char* name, const QString& text, const char* hint) {
    auto* e = new QLineEdit(text, dialog);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(Tr(hint));
    return e;
  };
  // A new entry starts from sample values: a name, a local address and port 8080.
  auto* nameEdit = entryField("form.name", existing ? QStr(existing->Name) : QStringLiteral("Home"),
                              "settings.form.name.hint");
  auto* hostEdit =
      entryField("form.host", existing ? QStr(existing->Host) : QStringLiteral("192.168.1.100"),
                 "settings.form.host.hint");
  auto* portEdit =
      entryField("form.port", existing ? QString::number(existing->Port) : QStringLiteral("8080"),
                 "settings.form.port.hint");
  auto* userEdit = entryField("form.username", existing ? QStr(existing->Username) : QString(),
                              "settings.form.username.hint");
  auto* passEdit = entryField(
      "form.password", existing ? QStr(existing->Password) : QString(),
      missingPassword ? "settings.form.password.missing" : "settings.form.password.hint");
  passEdit->setEchoMode(QLineEdit::Password);
  portEdit->setInputMethodHints(Qt::ImhDigitsOnly);
  // Typing takes digits in 1-65535 only; a port set from elsewhere is still checked on use.
  portEdit->setValidator(new QIntValidator(1, 65535, portEdit));

  auto* form = new QFormLayout();
  form->setSpacing(pad * 2);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(Tr("settings.form.name"), nameEdit);
  form->addRow(Tr("settings.form.host"), hostEdit);
  form->addRow(Tr("settings.form.port"), portEdit);
  form->addRow(Tr("settings.form.username"), userEdit);
  form->addRow(Tr("settings.form.password"), passEdit);
  box->addLayout(form);

  auto* warning =
      Label(missingPassword ? QStringLiteral("⚠ ") + Tr("settings.form.password.lost_warning")
                            : QString(),
            dialog, true, true);
  warning->setObjectName(QStringLiteral("form.warning"));
  if (missingPassword) {
    QPalette pal = warning->palette();
    pal.setColor(QPalette::WindowText, ThemeColor(ColorName::Warning));
    warning->setPalette(pal);
  } else {
    warning->hide();
  }
  box->addWidget(warning);

  auto* ssl = new QCheckBox(Tr("settings.form.ssl"), dialog);
  ssl->setObjectName(QStringLiteral("form.ssl"));
  auto* skip = new QCheckBox(Tr("settings.form.skip_tls"), dialog);
  skip->setObjectName(QStringLiteral("form.skip_tls"));
  auto* active = new QCheckBox(Tr("settings.form.active"), dialog);
  active->setObjectName(QStringLiteral("form.active"));
  // Skipping verification starts disabled and becomes available only with SSL. A new entry starts
  // out active.
  skip->setChecked(existing && existing->SkipTLSVerify);
  skip->setEnabled(false);
  active->setChecked(existing ? existing->IsActive : true);
  box->addWidget(ssl);
  // The session login sends the password's MD5, which over HTTP anyone on the network can read.
  auto* sslNote = Label(Tr("settings.form.ssl.note"), dialog, true);
  sslNote->setObjectName(QStringLiteral("form.ssl.note"));
  box->addWidget(sslNote);
  box->addWidget(skip);
  // Beside the switch: what it gives away, and the better way.
  auto* skipWarning =
      Label(QStringLiteral("⚠ ") + Tr("settings.form.skip_tls.warning"), dialog, true, true);
  skipWarning->setObjectName(QStringLiteral("form.skip_tls.warning"));
  {
    QPalette pal = skipWarning->palette();
    pal.setColor(QPalette::WindowText, ThemeColor(ColorName::Warning));
    skipWarning->setPalette(pal);
  }
  box->addWidget(skipWarning);
  // The server key trusted on first use, kept with the backend.
  auto pin = std::make_shared<std::string>(existing ? existing->PinnedPublicKey : std::string());
  auto* pinLabel = Label(QString(), dialog, true);
  pinLabel->setObjectName(QStringLiteral("form.pin"));
  pinLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addWidget(pinLabel);
  box->addWidget(active);

  // Only the default ports are swapped: 8080 becomes 443 when SSL goes on, 443 becomes 8080 when
  // it goes off, and an empty field gets the new default. Any other port is left alone, so 8443
  // stays 8443. Turning SSL off also unchecks and disables skipping verification.
  auto onSSL = [portEdit, skip](bool on) {
    const QString port = portEdit->text();
    if (on) {
      if (port == QLatin1String("8080") || port.isEmpty()) portEdit->setText(QStringLiteral("443"));
      skip->setEnabled(true);
    } else {
      if (port == QLatin1String("443") || port.isEmpty()) portEdit->setText(QStringLiteral("8080"));
      skip->setEnabled(false);
      skip->setChecked(false);
    }
  };
  // This runs before the toggled connection exists, so it is called by hand. For an SSL entry
  // stored with port 8080, the field shows 443.
  if (existing && existing->SSL) {
    ssl->setChecked(true);
    onSSL(true);
  }
  QObject::connect(ssl, &QCheckBox::toggled, dialog, onSSL);
  // The HTTP note shows only while SSL is off; setHidden takes the checked state directly.
  sslNote->setHidden(ssl->isChecked());
  QObject::connect(ssl, &QCheckBox::toggled, sslNote, &QWidget::setHidden);
  // The warning is visible exactly while skipping verification is checked.
  skipWarning->setHidden(!skip->isChecked());
  QObject::connect(skip, &QCheckBox::toggled, skipWarning, &QWidget::setVisible);
  // The pin line is hidden when no key is pinned or SSL is off, because saveForm keeps the key
  // only for SSL entries.
  auto showPin = [pinLabel, pin, ssl] {
    pinLabel->setText(QStr(core::Format(T("settings.form.trust.pinned"), *pin)));
    pinLabel->setHidden(pin->empty() || !ssl->isChecked());
  };
  showPin();
  QObject::connect(ssl, &QCheckBox::toggled, pinLabel, showPin);

  auto* testRow = new QWidget(dialog);
  auto* tr = new QHBoxLayout(testRow);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(pad * 2);
  auto* test = new QPushButton(ThemeIcon("computer"), Tr("settings.form.test"), testRow);
  test->setObjectName(QStringLiteral("form.test"));
  tr->addWidget(test, 0, Qt::AlignTop);
  tr->addStretch(1);
  box->addWidget(testRow);
  // The outcome gets the form's whole width under the button, with room for a summary and its
  // detail kept from the start: a long error never squeezes the fields above it.
  auto* result = Label(QString(), dialog, true);
  result->setObjectName(QStringLiteral("form.result"));
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Four lines are reserved, so a short result and a long one take the same height.
  result->setMinimumHeight(result->fontMetrics().lineSpacing() * 4);
  box->addWidget(result);
  box->addStretch(1);

  // A result is spoken without moving the focus from the Test button.
  auto announce = [result](const QString& text) {
    result->setText(text);
    // The result is raised as an accessibility alert and also passed to look::Announce, so a
    // screen reader speaks it.
    QAccessibleEvent event(result, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    look::Announce(result, text);
  };
  QObject::connect(test, &QPushButton::clicked, result, [=] {
    // The port is checked on the UI thread before any work starts. Text such as "80a" is rejected
    // here, while a number outside 1-65535 still goes on to the test.
    const auto port = ParseWhole(portEdit->text());
    if (!port) {
      announce(Tr("settings.form.port.invalid"));
      return;
    }
    // "Testing" is shown at once and is replaced when the worker's outcome arrives.
    result->setText(Tr("settings.form.testing"));
    // Every value is copied out of the widgets now. The worker never touches widgets, and edits
    // made during the test do not change a test already running.
    const std::string host = StdStr(hostEdit->text());
    const std::string user = StdStr(userEdit->text());
    const std::string password = StdStr(passEdit->text());
    const bool useSSL = ssl->isChecked();
    const bool skipVerify = skip->isChecked();
    const std::string pinned = *pin;
    const int p = *port;
    // The worker hands back the text to show (GCC misreads an expected<enum> carried across)
    // and, when the certificate stopped the test, the certificate the server showed.
    qt::RunThenCallback(
        [=]() -> TestOutcome {
          // This runs on the worker, with the values copied above.
          auto r = testDomoticzConnection(host, p, user, password, useSSL, skipVerify, pinned);
          if (r) return {T(TestOkKey(*r)), std::nullopt};
          TestOutcome o{
              core::Format(T("settings.form.test.fail"), i18n::UserErrorText(r.error(), !useSSL)),
              std::nullopt};
          // Only an untrusted or changed certificate leads to fetching the certificate the server
          // presents, within the same time limit, so the user can be asked to trust it. Any other
          // error just reports its text.
          if (r.error().Is(net::kCertificateUntrusted) || r.error().Is(net::kCertificateChanged)) {
            const auto ctx = core::Context::WithTimeout(
                core::Context::Background(), std::chrono::seconds(kConnectionTestTimeoutSec));
            if (auto met = net::FetchCertificate(ctx, host, p,
                                                 std::chrono::seconds(kConnectionTestTimeoutSec))) {
              o.met = std::move(*met);
            }
          }
          return o;
        },
        result,
        [=](const TestOutcome& o) {
          // Back on the UI thread, with result as the context, the outcome text replaces
          // "testing".
          announce(QStr(o.text));
          if (!o.met) return;
          // Shown once and asked: accepted, the key is pinned and the test runs again with it.
          components::AskTrust(*o.met, host, pinned, dialog,
                               [pin, showPin, test](const std::string& key) {
                                 *pin = key;
                                 // The new key is shown first; the click then starts a test that
                                 // reads the new key from *pin.
                                 showPin();
                                 test->click();
                               });
        });
  });

  auto* buttons = new QDialogButtonBox(dialog);
  auto* cancel = buttons->addButton(Tr("settings.form.cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("form.cancel"));
  cancel->setIcon(ThemeIcon("cancel"));
  auto* save = buttons->addButton(Tr("settings.form.save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("form.save"));
  save->setIcon(ThemeIcon("confirm", Importance::High));
  save->setDefault(true);
  SetImportance(save, Importance::High);
  box->addWidget(buttons);
  // Cancel closes the dialog, which deletes itself, and nothing is written.
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The values are read when the dialog is accepted. The pin goes in as it stands, including one
  // accepted during a test.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
    dialog->accept();
    saveForm(id, editing, nameEdit->text(), hostEdit->text(), portEdit->text(), userEdit->text(),
             passEdit->text(), ssl->isChecked(), skip->isChecked(), active->isChecked(), *pin);
  });

  // The dialog is recorded before it opens, so it is deleted with the page if the page goes first.
  keep(dialog);
  dialog->open();
  return dialog;
}

void SettingsPage::saveForm(const std::string& id, bool existing, const QString& name,
                            const QString& host, const QString& port, const QString& username,
                            const QString& password, bool ssl, bool skipVerify, bool active,
                            const std::string& pinnedKey) {
  BackendEntry entry;
  entry.ID = id;
  entry.Name = StdStr(name);
  // Every saved entry is a Domoticz backend and is enabled.
  entry.Type = config::kBackendTypeDomoticz;
  entry.Enabled = true;
  entry.IsActive = active;
  entry.Host = StdStr(host);
  // A port that does not parse falls back to 8080; for example, an empty field saves 8080. The
  // timeout is always saved as 10.
  entry.Port = ParseWhole(port).value_or(8080);
  entry.Username = StdStr(username);
  entry.Password = StdStr(password);
  entry.SSL = ssl;
  entry.SkipTLSVerify = skipVerify;
  // The pinned key is kept only for SSL entries, so unchecking SSL drops it.
  entry.PinnedPublicKey = ssl ? pinnedKey : std::string();
  entry.Timeout = 10;

  // The lambda is mutable because it fills in the password on its own copy of the entry. Being a
  // copy, it behaves the same when the store runs it on its own configuration.
  auto upsert = [entry, existing](AppConfig& c) mutable {
    if (entry.Password.empty() && existing) {
      // An empty field keeps the password already stored (held since start-up: no file is read
      // here).
      for (const BackendEntry& b : c.Backends) {
        if (b.ID == entry.ID) entry.Password = b.Password;
      }
    }
    // Marking this entry active first clears IsActive on every configured entry, so the upserted
    // one is the only entry this change marks active.
    if (entry.IsActive) {
      for (BackendEntry& b : c.Backends)
        b.IsActive = false;
    }
    c.UpsertBackend(entry);
  };
  // The page's copy is changed first, and then the same change goes to the store, with content_ as
  // the callback's context.
  upsert(cfg_);
  config_.Change(
      upsert, qt::ConfigStore::Scope::WithPasswords, content_,
      [this](const Result<>& saved) { afterBackendWrite(saved, "settings.form.title"); });
}

void SettingsPage::afterBackendWrite(const Result<>& saved, const char* failTitleKey) {
  if (!saved) {
    // The form, if any, is already closed: the failure gets a dialog of its own.
    showError(Tr(failTitleKey), QStr(core::Format(T("settings.form.save.fail"), saved.error())));
    return;
  }
  // On success, the page's copy is replaced by the store's configuration, which includes the
  // write, and the list is redrawn from it.
  cfg_ = config_.Current();
  refreshBackendList();
  if (onBackendSaved_) {
    // onBackendSaved_ gets its own copy of the configuration on a background thread, so it must
    // not touch widgets.
    qt::RunInBackground([action = onBackendSaved_, saved = cfg_] { action(saved); });
  }
}

void SettingsPage::showError(const QString& title, const QString& message) {
  // Without a window the error is not shown.
  if (!window_) return;
  auto* box = MessageBox(QMessageBox::Critical, title, message, window_, "settings.error");
  box->addButton(QMessageBox::Ok);
  keep(box);
  box->open();
}

Result<domoticz::LoginWay> SettingsPage::testDomoticzConnection(const std::string& host, int port,
                                                                const std::string& username,
                                                                const std::string& password,
                                                                bool ssl, bool skipVerify,
                                                                const std::string& pinnedKey) {
  domoticz::Config c;
  c.Host = host;
  c.Port = port;
  c.Username = username;
  c.Password = password;
  c.SSL = ssl;
  c.SkipTLSVerify = skipVerify;
  c.PinnedPublicKey = pinnedKey;
  // The same time limit bounds both the provider's requests and the connect context below.
  c.Timeout = kConnectionTestTimeoutSec;
  // A provider of its own, registered nowhere: the test never touches the running backends.
  auto provider = domoticz::NewProvider(std::move(c));
  const auto ctx = core::Context::WithTimeout(core::Context::Background(),
                                              std::chrono::seconds(kConnectionTestTimeoutSec));
  // A failed connect returns its error. Otherwise the result is the provider's login way, which
  // TestOkKey turns into text.
  if (auto r = provider->Connect(ctx); !r) return std::unexpected(std::move(r.error()));
  return provider->LoginMethod();
}

// ---------------------------------------------------------------------------------------------
// General tab

QWidget* SettingsPage::buildGeneralSection(QWidget* parent) {
  const int pad = CurrentTheme().padding;
  // While building_ is set, markChanged ignores the signals fired as controls get their initial
  // values.
  building_ = true;
  interval_ = cfg_.GetRefreshInterval();
  theme_ = cfg_.GetTheme();
  language_ = cfg_.GetLanguage();
  // Without a stored choice the page shows the size the cards have, not a nominal default.
  cardSize_ = !cfg_.CardSize.empty()                                 ? cfg_.CardSize
              : components::CardSize() == components::kCardSizeLarge ? "large"
                                                                     : "normal";
  updateCheckEnabled_ = cfg_.IsUpdateCheckEnabled();
  confirmDangerous_ = cfg_.IsConfirmDangerous();
  // Unset alert flags count as on and keeping in tray counts as off; saveGeneral compares against
  // the same defaults.
  alertSmoke_ = cfg_.AlertSmoke.value_or(true);
  alertFlood_ = cfg_.AlertFlood.value_or(true);
  alertPanel_ = cfg_.AlertSecurityPanel.value_or(true);
  alertDoors_ = cfg_.AlertDoorsWhileArmed.value_or(true);
  trayIcon_ = cfg_.IsTrayIconEnabled();
  keepInTray_ = cfg_.KeepRunningInTray.value_or(false);

  auto* outer = new QWidget(parent);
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
  // The save button starts at Medium importance and turns to Warning on the first change.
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
  // The timer belongs to the status label, so it is deleted with it. Each successful save starts
  // it, and when it fires the "saved" note disappears.
  statusTimer_ = new QTimer(status_);
  statusTimer_->setSingleShot(true);
  statusTimer_->setInterval(kSavedNoteMs);
  QObject::connect(statusTimer_, &QTimer::timeout, status_, [this] {
    status_->clear();
    status_->hide();
  });

  // The inner widget has no parent until VerticalScroll places it in the scroll area.
  auto* inner = new QWidget();
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(0, pad, pad, pad);
  box->setSpacing(pad * 2);

  // The text is the translated label followed by the seconds, for example "…: 5 s".
  auto intervalText = [](int seconds) {
    return QStr(core::Format("%s: %d s", T("settings.general.refresh_interval"), seconds));
  };
  intervalLabel_ = Label(intervalText(interval_), inner, true);
  intervalLabel_->setObjectName(QStringLiteral("general.interval.label"));
  box->addWidget(intervalLabel_);
  auto* slider = new QSlider(Qt::Horizontal, inner);
  slider->setObjectName(QStringLiteral("general.interval"));
  // The slider covers 1 to 60 seconds; Page Up and Page Down move it by 5.
  slider->setRange(1, 60);
  slider->setSingleStep(1);
  slider->setPageStep(5);
  slider->setValue(interval_);
  slider->setAccessibleName(Tr("settings.general.refresh_interval"));
  intervalLabel_->setBuddy(slider);
  // Each move updates the label, counts a change and calls onRefreshIntervalChanged_ at once,
  // before any save. The same callback runs again after a successful save.
  QObject::connect(slider, &QSlider::valueChanged, slider, [this, intervalText](int v) {
    interval_ = v;
    intervalLabel_->setText(intervalText(v));
    markChanged();
    if (onRefreshIntervalChanged_) onRefreshIntervalChanged_(interval_);
  });
  box->addWidget(slider);
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.language"), inner, false, true));
  // A language choice only marks a change; it is reported after a successful save, together with
  // the restart dialog.
  box->addWidget(Named(Tr("settings.general.language"),
                       RadioGroup(LanguageChoices(), language_, QStringLiteral("general.language."),
                                  inner, [this](const std::string& code) {
                                    language_ = code;
                                    markChanged();
                                  })));
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.theme"), inner, false, true));
  box->addWidget(Named(Tr("settings.general.theme"),
                       RadioGroup(ThemeChoices(), theme_, QStringLiteral("general.theme."), inner,
                                  [this](const std::string& value) {
                                    theme_ = value;
                                    markChanged();
                                    if (onThemeChanged_) onThemeChanged_(theme_);
                                  })));
  box->addWidget(new SeparatorLine(inner));

  box->addWidget(Label(Tr("settings.general.cardsize"), inner, false, true));
  auto* sizeHint = Label(Tr("settings.general.cardsize.hint"), inner, true);
  sizeHint->setForegroundRole(QPalette::PlaceholderText);
  box->addWidget(sizeHint);
  box->addWidget(Named(Tr("settings.general.cardsize"),
                       RadioGroup(CardSizeChoices(), cardSize_, QStringLiteral("general.cardsize."),
                                  inner, [this](const std::string& value) {
                                    cardSize_ = value;
                                    markChanged();
                                    if (onCardSizeChanged_) onCardSizeChanged_(cardSize_);
                                  })));
  box->addWidget(new SeparatorLine(inner));

  auto* confirm = new QCheckBox(Tr("settings.confirm_dangerous"), inner);
  confirm->setObjectName(QStringLiteral("general.confirm_dangerous"));
  confirm->setChecked(confirmDangerous_);
  // This flag only marks a change; saveGeneral passes it to SetConfirmDangerous.
  QObject::connect(confirm, &QCheckBox::toggled, confirm, [this](bool on) {
    confirmDangerous_ = on;
    markChanged();
  });
  box->addWidget(confirm);
  box->addWidget(new SeparatorLine(inner));

  addDesktopOptions(inner, box);

  box->addWidget(Label(Tr("settings.general.updates"), inner, false, true));
  auto* updateHint = Label(Tr("settings.general.update_check.hint"), inner, true);
  updateHint->setForegroundRole(QPalette::PlaceholderText);
  box->addWidget(updateHint);
  QHBoxLayout* ul = nullptr;
  QWidget* updateRow = Row(inner, &ul);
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
  // checkNow runs a check whether or not periodic checking is enabled.
  QObject::connect(checkButton_, &QPushButton::clicked, checkButton_, [this] { checkNow(); });
  ul->addWidget(checkButton_);
  box->addWidget(updateRow);
  checkResult_ = Label(QString(), inner, true);
  checkResult_->setObjectName(QStringLiteral("general.check_result"));
  checkResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  checkResult_->hide();
  box->addWidget(checkResult_);
  box->addStretch(1);

  // The scroll area takes all remaining height below the fixed top row.
  ol->addWidget(VerticalScroll(inner, outer), 1);
  // The save button is connected last, once every control it reads exists.
  QObject::connect(saveButton_, &QPushButton::clicked, saveButton_, [this] { saveGeneral(); });
  // From here on, every change to a control counts.
  building_ = false;
  return outer;
}

void SettingsPage::addDesktopOptions(QWidget* inner, QVBoxLayout* box) {
  // The helper binds a checkbox to a member flag by reference. The flag lives as long as the page,
  // and the destructor deletes the content that holds the checkbox.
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
  // This connection is made after the one inside check, and Qt calls slots in connection order, so
  // trayIcon_ is already updated when updateTrayOptions runs.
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

void SettingsPage::updateTrayOptions() {
  // Before addDesktopOptions has run there are no boxes to update.
  if (!trayIconBox_) return;
  // trayAvailable_, when set, replaces the system query.
  const bool available =
      trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
  trayIconBox_->setEnabled(available);
  // Keeping the app in the tray needs both an available tray and the icon turned on. Unchecking
  // the icon disables that box but leaves its value as it was.
  keepInTrayBox_->setEnabled(available && trayIcon_);
  trayNote_->setVisible(!available);
}

void SettingsPage::markChanged() {
  if (building_) return;
  // changes_ counts edits, so a save can tell whether more were made while it was being written.
  ++changes_;
  setSaveImportance(Importance::Warning);
  saveButton_->setToolTip(Tr("settings.general.unsaved.hint"));
}

void SettingsPage::setSaveImportance(Importance importance) {
  SetImportance(saveButton_, importance);
  // The icon is recoloured with the button's importance.
  saveButton_->setIcon(ThemeIcon("documentSave", importance));
}

void SettingsPage::saveGeneral() {
  // The language change is judged against the copy before apply changes it; after apply(cfg_) the
  // two would always match.
  const bool languageChanged = language_ != cfg_.GetLanguage();
  // Every value is copied now, so the write, which runs later, is unaffected by edits made in the
  // meantime.
  const int interval = interval_;
  const std::string theme = theme_, language = language_, cardSize = cardSize_;
  const bool updateCheck = updateCheckEnabled_;
  const bool confirm = confirmDangerous_;
  const bool smoke = alertSmoke_, flood = alertFlood_, panel = alertPanel_, doors = alertDoors_;
  const bool trayIcon = trayIcon_, keepInTray = keepInTray_;
  // Confirmation of dangerous actions takes effect at once, whether or not the write succeeds.
  components::SetConfirmDangerous(confirm);
  auto apply = [=](AppConfig& c) {
    // Written only when it differs from what is in effect: a default stays a default.
    if (confirm != c.IsConfirmDangerous()) c.ConfirmDangerous = confirm;
    if (interval != c.GetRefreshInterval()) c.RefreshIntervalSec = interval;
    if (theme != c.GetTheme()) c.Theme = theme;
    if (language != c.GetLanguage()) c.Language = language;
    // Card size is compared with the raw stored field, not an effective value. For example, saving
    // with no stored size writes the size the cards had when the page was built.
    if (cardSize != c.CardSize) c.CardSize = cardSize;
    // Turning update checks on or off also resets the stored check date.
    if (updateCheck != c.IsUpdateCheckEnabled()) {
      c.SetUpdateCheckEnabled(updateCheck);
      c.ResetUpdateCheckDate();
    }
    // The flag is set only when the value differs from its current effective value. For example,
    // smoke alerts left on with no stored flag stay unset, turning them off stores false, and
    // turning them back on later stores true, because the flag now exists.
    auto set = [](std::optional<bool>& flag, bool value, bool byDefault) {
      if (value != flag.value_or(byDefault)) flag = value;
    };
    set(c.AlertSmoke, smoke, true);
    set(c.AlertFlood, flood, true);
    set(c.AlertSecurityPanel, panel, true);
    set(c.AlertDoorsWhileArmed, doors, true);
    set(c.TrayIcon, trayIcon, false);
    set(c.KeepRunningInTray, keepInTray, false);
  };
  apply(cfg_);

  // If more edits arrive before the write finishes, the save button keeps its Warning look.
  const unsigned changesAtSave = changes_;
  config_.Change(apply, qt::ConfigStore::Scope::General, saveButton_,
                 [=, this](const Result<>& saved) {
                   if (!saved) {
                     // A failed save stops the timer, so the error stays in view and is not
                     // cleared.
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
                   // After a successful save every listener hears the saved values, including
                   // those already told while editing.
                   if (onRefreshIntervalChanged_) onRefreshIntervalChanged_(interval);
                   if (onThemeChanged_) onThemeChanged_(theme);
                   if (onCardSizeChanged_) onCardSizeChanged_(cardSize);
                   if (onDesktopChanged_) onDesktopChanged_(cfg_);
                   if (languageChanged) {
                     if (onLanguageChanged_) onLanguageChanged_(language);
                     // The restart dialog appears only when the language differs from the one the
                     // page read before this save.
                     showRestartDialog();
                   }
                   // The timer removes the "saved" note after kSavedNoteMs.
                   statusTimer_->start();
                 });
}

void SettingsPage::showRestartDialog() {
  // With no window, no restart notice is shown.
  if (!window_) return;
  auto* box = MessageBox(QMessageBox::Information, Tr("settings.language.restart.title"),
                         Tr("settings.language.restart.msg"), window_, "settings.restart");
  box->addButton(QMessageBox::Ok);
  keep(box);
  box->open();
}

void SettingsPage::checkNow() {
  // The button stays disabled until the answer arrives, so only one check runs at a time.
  checkButton_->setEnabled(false);
  checkResult_->setText(Tr("settings.general.update_check.checking"));
  Tint(checkResult_, std::nullopt);
  checkResult_->show();
  // The endpoint is copied for the worker, which must not read the page's members.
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
          checkResult_->setText(
              QStr(core::Format(T("settings.general.update_check.error"), r.error())));
          Tint(checkResult_, ColorName::Error);
          return;
        }
        // Only a successful check stores today's date; an error leaves the stored date as it was.
        auto mark = [today = update::CheckDate(clock_->Now())](AppConfig& c) {
          c.MarkUpdateChecked(today);
        };
        mark(cfg_);
        // This write has no context and no callback, so its outcome is not reported.
        config_.Change(mark, qt::ConfigStore::Scope::General);
        checkResult_->clear();
        checkResult_->hide();
        // The date is marked even when there is no window to show the answer in.
        if (!window_) return;
        if (r->Available) {
          // The update dialog goes through keep(), so it is deleted with the page.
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
