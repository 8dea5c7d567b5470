/*
 * Shows the settings tab that lists backends. A fixed demo row comes first, then one row per
 * configured backend with a status dot, name and address, a protection warning when needed, an
 * active badge, and edit and delete buttons. cfg_ is a working copy of the store's configuration.
 * A save or delete applies its edit to cfg_ and hands the same edit to ConfigStore::Change.
 * afterWrite then either reports the failure in a dialog, or reloads cfg_ from the store, redraws
 * the list and runs the saved action on a worker. Dialogs the page opens are recorded by keep()
 * and deleted with the page.
 */
#include "ui/pages/settings/servers_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "backend/backend_files.h"
#include "backend/connection_check.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/separator.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/text.h"
#include "ui/pages/settings/server_form.h"
#include "ui/pages/settings/settings_widgets.h"
#include "util/format.h"

namespace velmo::ui {

using namespace look;
using config::AppConfig;
using config::BackendEntry;
using core::Result;
using i18n::T;
using qt::QStr;
using qt::Tr;
using settings::Label;
using settings::MessageBox;
using settings::Row;

namespace {

// A 12 x 12 circle in a fixed colour, centred in its cell.
class StatusDot final : public QWidget {
 public:
  // The colour is also stored as the "dotColor" property, so it can be read through property()
  // without painting.
  StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setProperty("dotColor", color_);
    setMinimumSize(12, 12);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {12, 12}; }

 protected:
  // Side 12 with radius 6 draws a full circle. When the cell is not square, the square is centred
  // in it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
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
    // An Ignored horizontal policy lets the layout give the label less than its text width. The
    // tooltip keeps the full text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
  }
  // The label never shrinks below the width of three ellipsis characters.
  QSize minimumSizeHint() const override {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
            QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The text is elided to the width available at paint time, so resizing re-elides it.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    p.drawText(contentsRect(), Qt::AlignLeading | Qt::AlignVCenter, shown);
  }
};

}  // namespace

// cfg_ is copied from the store once here, and again on Reload() and after each successful write.
ServersPage::ServersPage(qt::ConfigStore& config, QWidget* window, QWidget* parent)
    : QWidget(parent), config_(config), window_(window), cfg_(config.Current()) {
  const int pad = CurrentTheme().padding;
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(pad * 3, pad * 3, pad * 3, pad * 3);
  box->setSpacing(pad * 2);

  box->addWidget(Label(Tr("settings.backend.configured"), this, false, true));

  auto* list = new QWidget(this);
  list->setObjectName(QStringLiteral("settings.backend.list"));
  list_ = new QVBoxLayout(list);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(pad);
  box->addWidget(list);

  auto* add = new QPushButton(ThemeIcon("contentAdd", Importance::High),
                              Tr("settings.backend.add.domoticz"), this);
  add->setObjectName(QStringLiteral("settings.backend.add"));
  add->setCursor(Qt::PointingHandCursor);
  SetImportance(add, Importance::High);
  connect(add, &QPushButton::clicked, this, [this] { OpenForm(nullptr); });
  auto* addRow = new QWidget(this);
  auto* ar = new QHBoxLayout(addRow);
  ar->setContentsMargins(0, pad, 0, pad);
  ar->addWidget(add);
  ar->addStretch(1);
  box->addWidget(addRow);
  box->addStretch(1);

  refreshList();
}

// data() is null for dialogs already destroyed, and deleting null does nothing.
ServersPage::~ServersPage() {
  // Dialogs hold actions on this page: they go with it.
  for (auto& d : dialogs_)
    delete d.data();
}

// Only the copy is replaced; the list is redrawn on the next refreshList call.
void ServersPage::Reload() {
  cfg_ = config_.Current();
}

// Pointers to dialogs that are already gone are dropped first, so the list does not grow with each
// dialog opened.
void ServersPage::keep(QDialog* dialog) {
  std::erase_if(dialogs_, [](const QPointer<QDialog>& d) { return d.isNull(); });
  dialogs_.emplace_back(dialog);
}

// Rebuilds every row from cfg_. Old widgets are hidden at once, and their deletion waits for the
// event loop.
void ServersPage::refreshList() {
  QWidget* list = list_->parentWidget();
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }

  // The built-in demo provider, always there.
  QHBoxLayout* rl = nullptr;
  // Row returns the row widget and passes out its horizontal layout through rl.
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
  list_->addWidget(demo);
  list_->addWidget(new SeparatorLine(list));

  // The "none" text shows only with no configured backends; the demo row is there either way.
  if (cfg_.Backends.empty()) {
    auto* none = Label(Tr("settings.backend.none"), list);
    none->setObjectName(QStringLiteral("settings.backend.none"));
    none->setForegroundRole(QPalette::PlaceholderText);
    list_->addWidget(none);
  }
  for (const BackendEntry& b : cfg_.Backends) {
    list_->addWidget(row(b, list));
    list_->addWidget(new SeparatorLine(list));
  }
  list->updateGeometry();
  list->update();
}

QWidget* ServersPage::row(const BackendEntry& entry, QWidget* parent) {
  const QString id = QStr(entry.ID);
  QHBoxLayout* rl = nullptr;
  QWidget* row = Row(parent, &rl);
  row->setObjectName(QStringLiteral("backend.row.") + id);

  // Active needs both IsActive and Enabled. The colour is active, else enabled, else disabled.
  const bool active = entry.IsActive && entry.Enabled;
  const QColor dotColor = active ? kDotActive : entry.Enabled ? kDotEnabled : kDotDisabled;
  auto* dot = new StatusDot(dotColor, row);
  dot->setObjectName(QStringLiteral("backend.dot.") + id);
  rl->addWidget(dot);

  const std::string port = entry.Port > 0 ? core::Format(":%d", entry.Port) : std::string();
  auto* name =
      new ElidedLabel(QStr(core::Format("%s  —  %s%s", entry.Name, entry.Host, port)), row);
  name->setObjectName(QStringLiteral("backend.name.") + id);
  rl->addWidget(name, 1);

  // Encrypted but open to anyone who pretends to be the server: said where the server is listed.
  const core::Protection protection =
      core::ProtectionOf(entry.SSL, entry.SkipTLSVerify, entry.PinnedPublicKey);
  // The tooltip tells a published key apart from a connection that is not checked, and screen
  // readers get the same text.
  if (!core::IsProtected(protection)) {
    auto* open = Label(QStringLiteral("⚠ ") + Tr("settings.backend.not_protected"), row);
    open->setObjectName(QStringLiteral("backend.protection.") + id);
    open->setToolTip(Tr(protection == core::Protection::Published
                            ? "connection.not_protected.published"
                            : "connection.not_protected.unchecked"));
    open->setAccessibleDescription(open->toolTip());
    settings::Tint(open, ColorName::Warning);
    rl->addWidget(open);
  }

  // The badge label is always added; it has empty text when the backend is not active.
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
  // Each button is its own connection context, so the handler goes away with the row.
  connect(edit, &QPushButton::clicked, edit, [this, current] {
    const BackendEntry e = current();
    OpenForm(&e);
  });
  connect(del, &QPushButton::clicked, del, [this, current] { confirmDelete(current()); });
  return row;
}

// Counting starts at the number of backends + 1 and moves up until no ID matches. With domoticz_1
// and domoticz_3 configured, it tries domoticz_3, finds it taken, and returns domoticz_4.
std::string ServersPage::NextBackendID() const {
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

void ServersPage::confirmDelete(const BackendEntry& entry) {
  // No window means no dialog, so nothing is deleted.
  if (!window_) return;
  auto* box = MessageBox(QMessageBox::Question, Tr("settings.backend.delete.title"),
                         QStr(core::Format(T("settings.backend.delete.msg"), entry.Name)), window_,
                         "settings.delete.confirm");
  QPushButton* yes = box->addButton(QMessageBox::Yes);
  QPushButton* no = box->addButton(QMessageBox::No);
  yes->setObjectName(QStringLiteral("confirm.yes"));
  no->setObjectName(QStringLiteral("confirm.no"));
  SetImportance(yes, Importance::Danger);
  // No is the default, so Enter does not delete.
  box->setDefaultButton(no);
  const std::string id = entry.ID;
  // Only the ID is captured, since the entry reference does not outlive this call.
  connect(yes, &QPushButton::clicked, box, [this, id] { remove(id); });
  keep(box);
  box->open();
}

void ServersPage::remove(const std::string& id) {
  // The same edit is applied to the working copy and then handed to the store.
  auto edit = [id](AppConfig& c) { c.RemoveBackend(id); };
  edit(cfg_);
  // The stored password goes only once the file no longer names the backend, so a failed write
  // never leaves an entry without its password.
  config_.Change(
      edit, qt::ConfigStore::Scope::WithPasswords, this,
      [this](const Result<>& saved) { afterWrite(saved, "settings.backend.delete.title"); },
      [id](config::AppStorage& storage) { core::ForgetBackendFiles(id, storage); });
}

QDialog* ServersPage::OpenForm(const BackendEntry* existing) {
  // With no window, no form opens and null is returned.
  if (!window_) return nullptr;
  const bool editing = existing != nullptr;  // `existing` itself does not outlive this call
  // A new backend's ID is chosen when the form opens, from the configuration at that time.
  auto* form = new ServerForm(existing, existing ? existing->ID : NextBackendID(), window_);
  form->SetOnSave([this, editing](const BackendEntry& entry) { save(entry, editing); });
  keep(form);
  form->open();
  return form;
}

// The upsert lambda is run on cfg_ and then handed to the store, so both see the same change.
void ServersPage::save(BackendEntry entry, bool existing) {
  auto upsert = [entry = std::move(entry), existing](AppConfig& c) mutable {
    if (entry.Password.empty() && existing) {
      // An empty field keeps the password already stored (held since start-up: no file is read
      // here).
      for (const BackendEntry& b : c.Backends) {
        if (b.ID == entry.ID) entry.Password = b.Password;
      }
    }
    // Making this entry active first clears the flag on every stored backend, and UpsertBackend
    // then writes the entry with its own flag.
    if (entry.IsActive) {
      for (BackendEntry& b : c.Backends)
        b.IsActive = false;
    }
    c.UpsertBackend(entry);
  };
  upsert(cfg_);
  config_.Change(upsert, qt::ConfigStore::Scope::WithPasswords, this,
                 [this](const Result<>& saved) { afterWrite(saved, "settings.form.title"); });
}

// saved carries the store's error text on failure, which goes into the message.
void ServersPage::afterWrite(const Result<>& saved, const char* failTitleKey) {
  if (!saved) {
    // The form, if any, is already closed: the failure gets a dialog of its own.
    if (!window_) return;
    auto* box = MessageBox(QMessageBox::Critical, Tr(failTitleKey),
                           QStr(core::Format(T("settings.form.save.fail"), saved.error())), window_,
                           "settings.error");
    box->addButton(QMessageBox::Ok);
    keep(box);
    box->open();
    return;
  }
  // On success the working copy is taken from the store, so it matches what was written.
  cfg_ = config_.Current();
  refreshList();
  if (onSaved_) {
    // The action and the configuration are copied into the task, so the worker never reads cfg_
    // while the page changes it.
    qt::RunInBackground([action = onSaved_, saved = cfg_] { action(saved); });
  }
}

}  // namespace velmo::ui
