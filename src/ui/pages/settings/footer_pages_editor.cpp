/*
 * A settings widget for choosing which footer pages appear and in what order, or for leaving that
 * choice automatic. The constructor builds a checkbox, a reorderable checkable list and up/down
 * buttons, and fills them from the stored FooterPages, where an empty optional means automatic. It
 * then connects every user edit to save(), which writes the choice at once through
 * ConfigStore::Change. The filling_ flag is raised whenever the code itself changes the list, so
 * those changes are not saved.
 */
#include "ui/pages/settings/footer_pages_editor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "config/app_config.h"
#include "look/nav_icons.h"
#include "look/theme.h"
#include "qt/config_store.h"
#include "qt/text.h"
#include "ui/page_catalog.h"
#include "ui/pages/settings/settings_widgets.h"
#include "util/log.h"

namespace velmo::ui {

using qt::Tr;

namespace {

// Item data role that holds each row's page id, kept apart from the display roles; Chosen reads
// ids back through it.
constexpr int kIDRole = Qt::UserRole + 1;

}  // namespace

FooterPagesEditor::FooterPagesEditor(qt::ConfigStore& config, QWidget* parent)
    : QWidget(parent), config_(config) {
  setObjectName(QStringLiteral("general.footer_pages"));
  const int pad = look::CurrentTheme().padding;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(pad);
  column->addWidget(settings::Label(Tr("settings.footer.heading"), this, false, true));
  auto* hint = settings::Label(Tr("settings.footer.hint"), this, true);
  hint->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(hint);

  automatic_ = new QCheckBox(Tr("settings.footer.automatic"), this);
  automatic_->setObjectName(QStringLiteral("general.footer_pages.automatic"));
  column->addWidget(automatic_);

  auto* row = new QHBoxLayout();
  row->setSpacing(pad);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("general.footer_pages.list"));
  list_->setAccessibleName(Tr("settings.footer.heading"));
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setIconSize(QSize(20, 20));
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout();
  up_ = new QPushButton(Tr("settings.footer.up"), this);
  up_->setObjectName(QStringLiteral("general.footer_pages.up"));
  down_ = new QPushButton(Tr("settings.footer.down"), this);
  down_->setObjectName(QStringLiteral("general.footer_pages.down"));
  buttons->addWidget(up_);
  buttons->addWidget(down_);
  buttons->addStretch(1);
  row->addLayout(buttons);
  column->addLayout(row);

  const auto& chosen = config_.Current().FooterPages;
  // An unset FooterPages reaches fill as nullptr, which means the choice is automatic.
  fill(chosen ? &*chosen : nullptr);
  // The list is sized to show every row without scrolling, using 28 when there is no first row to
  // measure; for example 5 rows of 28 with a frame of 1 give 140 + 2 + 4 = 146.
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 28;
  list_->setFixedHeight(rowHeight * list_->count() + 2 * list_->frameWidth() + 4);

  connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
    // fill calls setChecked on this box, so without this guard refilling the list would save.
    if (filling_) return;
    list_->setEnabled(!on);
    updateButtons();
    save();
  });
  connect(list_, &QListWidget::itemChanged, this, [this] {
    // setCheckState inside fill also emits itemChanged, which is why filling_ is checked here.
    if (!filling_) save();
  });
  // A drag ends with the rows moved.
  connect(list_->model(), &QAbstractItemModel::rowsMoved, this, [this] {
    if (!filling_) save();
  });
  connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  connect(up_, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveCurrent(+1); });
  updateButtons();
}

// Rows follow the stored ids first, skipping unknown ids, non-footer pages and duplicates, then
// every other footer page in catalog order. With chosen {"b","a"} and footer pages a, b, c, the
// rows are b, a, c, with b and a checked and c unchecked.
void FooterPagesEditor::fill(const std::vector<std::string>* chosen) {
  filling_ = true;
  list_->clear();
  std::vector<const PageEntry*> order;
  if (chosen != nullptr) {
    for (const std::string& id : *chosen) {
      const PageEntry* p = FindPage(id);
      if (p != nullptr && p->inFooter && std::ranges::find(order, p) == order.end())
        order.push_back(p);
    }
  }
  for (const PageEntry& p : AllPages()) {
    if (p.inFooter && std::ranges::find(order, &p) == order.end()) order.push_back(&p);
  }
  for (const PageEntry* p : order) {
    auto* item = new QListWidgetItem(look::ThemeIcon(p->icon), Tr(p->navKey), list_);
    item->setData(kIDRole, QString::fromLatin1(p->id));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsDragEnabled);
    const bool on =
        chosen == nullptr || std::ranges::find(*chosen, std::string(p->id)) != chosen->end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  automatic_->setChecked(chosen == nullptr);
  // The list can be edited only when the choice is not automatic.
  list_->setEnabled(chosen != nullptr);
  filling_ = false;
}

bool FooterPagesEditor::Automatic() const {
  return automatic_->isChecked();
}

// Only checked rows are returned, in row order, so the position of an unchecked row is not kept:
// on the next fill it goes after the chosen ones, in catalog order.
std::vector<std::string> FooterPagesEditor::Chosen() const {
  std::vector<std::string> out;
  if (Automatic()) return out;
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    if (item->checkState() == Qt::Checked)
      out.push_back(item->data(kIDRole).toString().toStdString());
  }
  return out;
}

void FooterPagesEditor::MoveCurrent(int by) {
  const int from = list_->currentRow();
  const int to = from + by;
  // Does nothing when there is no current row or the target is out of range, for example moving
  // row 0 up gives -1.
  if (from < 0 || to < 0 || to >= list_->count()) return;
  // Taking the row out and putting it back emits model signals; the flag keeps that intermediate
  // state from being saved, and one save follows.
  filling_ = true;
  QListWidgetItem* item = list_->takeItem(from);
  list_->insertItem(to, item);
  list_->setCurrentRow(to);
  filling_ = false;
  save();
}

// Up needs a row above the current one and down needs a row below it; both stay disabled while the
// choice is automatic.
void FooterPagesEditor::updateButtons() {
  const int row = list_->currentRow();
  const bool editable = !Automatic();
  up_->setEnabled(editable && row > 0);
  down_->setEnabled(editable && row >= 0 && row + 1 < list_->count());
}

void FooterPagesEditor::save() {
  if (config_.Damaged()) return;  // a damaged file is not replaced for a footer choice
  std::optional<std::vector<std::string>> pages;
  // Automatic is stored as an empty optional rather than an empty vector, so fill can tell it
  // apart from a list with nothing checked.
  if (!Automatic()) pages = Chosen();
  config_.Change([pages](config::AppConfig& c) { c.FooterPages = pages; },
                 qt::ConfigStore::Scope::General, this,
                 [](const core::Result<>& r) {
                   // A failed write is only logged; the widgets keep the user's choice.
                   if (!r)
                     core::Logf("WARN: impossibile salvare le pagine del piè di pagina: %v",
                                r.error());
                 });
}

}  // namespace velmo::ui
