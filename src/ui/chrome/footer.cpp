/*
 * Builds the bottom bar and swaps its centre row. On device pages the row holds PageButton
 * shortcuts made from pages_ through the page catalog. On other pages it holds a single home
 * shortcut, which UpdateActions may replace with text buttons for the page's actions. The error
 * button follows the error log, whose change callback hops to the UI thread, and it opens a dialog
 * listing the log's entries from last to first. Every callback is optional and checked before it
 * is called.
 */
#include "ui/chrome/footer.h"

#include <QAccessible>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "errorlog/error_log.h"
#include "i18n/error_text.h"
#include "look/announce.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/separator.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/text.h"
#include "ui/page_catalog.h"

namespace velmo::ui {

using namespace look;

namespace {

// A page's shortcut: pressing it marks its page, and pressing the marked one leaves it marked
// (a screen reader would say "not checked" just before the page shows again).
class PageButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  // Replaces the toggle, so a click never unchecks; only SetCurrentPage clears the mark.
  void nextCheckState() override { setChecked(true); }
  // The style's focus box is faint and left out on a checked button: draw one that shows.
  void paintEvent(QPaintEvent* e) override {
    QToolButton::paintEvent(e);
    // Only the focused button gets the extra outline.
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemeColor(ColorName::Focus), 2));
    const qreal r = CurrentTheme().selectionRadius;
    // Inset by one pixel so the two-pixel pen stays inside the button.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
  }
};

// Gives icon buttons one look: the icon is the inline size plus 4, and the tip doubles as the
// accessible name. The template parameter lets PageButton reuse it.
template <class Button = QToolButton>
Button* IconButton(const char* icon, const QString& name, const QString& tip, QWidget* parent) {
  auto* b = new Button(parent);
  b->setObjectName(name);
  b->setIcon(ThemeIcon(icon));
  const int s = CurrentTheme().iconInlineSize + 4;
  b->setIconSize(QSize(s, s));
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QString TwoDigits(int v) {
  // Pads to at least two digits, so 7 gives "07"; longer numbers pass unchanged.
  return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

Footer::Footer(std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), toggleCallback_(std::move(toggle)) {
  setObjectName(QStringLiteral("footer"));
  hamburger_ = IconButton("menudouble", QStringLiteral("footer.menu"), tr("Menu"), this);
  connect(hamburger_, &QToolButton::clicked, this, [this] {
    if (toggleCallback_) toggleCallback_();
  });
  auto* hamburgerCell = new QWidget(this);
  // These 64 pixels are matched by rightCell's minimum width, so the equal stretches on either
  // side centre the shortcut row.
  hamburgerCell->setFixedWidth(64);
  auto* hc = new QHBoxLayout(hamburgerCell);
  hc->setContentsMargins(0, 0, 0, 0);
  hc->addWidget(hamburger_, 0, Qt::AlignLeft | Qt::AlignVCenter);

  shortcutRow_ = new QWidget(this);
  shortcutButtons_ = new QHBoxLayout(shortcutRow_);
  shortcutButtons_->setContentsMargins(0, 0, 0, 0);
  shortcutButtons_->setSpacing(CurrentTheme().padding * 2);

  errorBtn_ = new QToolButton(this);
  errorBtn_->setObjectName(QStringLiteral("footer.errors"));
  errorBtn_->setIcon(ThemeIcon("warning", Importance::Danger));
  errorBtn_->setIconSize(QSize(CurrentTheme().iconInlineSize, CurrentTheme().iconInlineSize));
  errorBtn_->setToolTip(qt::Tr("errors.button"));
  errorBtn_->setAccessibleName(qt::Tr("errors.button"));
  errorBtn_->setCursor(Qt::PointingHandCursor);
  SetImportance(errorBtn_, Importance::Danger);
  connect(errorBtn_, &QToolButton::clicked, this, &Footer::showErrorDialog);
  errorWrap_ = new QWidget(this);
  auto* ew = new QHBoxLayout(errorWrap_);
  ew->setContentsMargins(0, 0, 0, 0);
  ew->addWidget(errorBtn_);
  {
    // Its place is kept while there are no errors: the shortcuts never shift when it shows.
    QSizePolicy keep = errorWrap_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    errorWrap_->setSizePolicy(keep);
  }
  // Shown only by updateErrorBtn while the log holds errors.
  errorWrap_->hide();

  refreshBtn_ = IconButton("viewRefresh", QStringLiteral("footer.refresh"), tr("Refresh"), this);
  refreshBtn_->setShortcut(QKeySequence::Refresh);
  connect(refreshBtn_, &QToolButton::clicked, this, [this] {
    if (refreshCallback_) refreshCallback_();
  });
  refreshWrap_ = new QWidget(this);
  auto* rw = new QHBoxLayout(refreshWrap_);
  rw->setContentsMargins(0, 0, 0, 0);
  rw->setSpacing(CurrentTheme().padding);
  // The error button sits inside refreshWrap_, so hiding the refresh side off device pages hides
  // it too.
  rw->addWidget(errorWrap_);
  rw->addWidget(refreshBtn_);
  refreshWrap_->hide();

  auto* bar = new QHBoxLayout(this);
  const int pad = CurrentTheme().padding;
  bar->setContentsMargins(pad * 2, pad, pad * 2, pad);
  bar->addWidget(hamburgerCell);
  bar->addStretch(1);
  bar->addWidget(shortcutRow_);
  bar->addStretch(1);
  // Keeps the shortcuts centred whether or not the refresh side is shown.
  auto* rightCell = new QWidget(this);
  rightCell->setMinimumWidth(64);
  auto* rc = new QHBoxLayout(rightCell);
  rc->setContentsMargins(0, 0, 0, 0);
  rc->addStretch(1);
  rc->addWidget(refreshWrap_);
  bar->addWidget(rightCell);
}

void Footer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeColor(ColorName::HeaderBackground));
  p.fillRect(QRect(0, 0, width(), 1), ThemeColor(ColorName::Separator));
}

void Footer::SetErrorLog(errorlog::ErrorLog* log) {
  // A log that is being replaced is detached so it stops calling into this footer.
  if (errorLog_ && errorLog_ != log) errorLog_->SetOnChange({});
  errorLog_ = log;
  if (errorLog_) {
    // The log may change on any thread: hop to the UI thread, where the footer may be checked.
    QPointer<Footer> self(this);
    // The callback captures a QPointer to the footer rather than this, and hands it to PostToUi as
    // the context.
    errorLog_->SetOnChange([self] { qt::PostToUi(self, [self] { self->updateErrorBtn(); }); });
  }
  updateErrorBtn();
}

void Footer::updateErrorBtn() {
  // Visibility relative to the footer, so the hidden-to-shown change is detected even while the
  // footer itself is not on screen.
  const bool was = errorWrap_->isVisibleTo(this);
  // No log counts as no errors.
  errorWrap_->setVisible(errorLog_ && errorLog_->HasErrors());
  if (!was && errorWrap_->isVisibleTo(this)) {
    // New errors are spoken as they come, wherever the focus is.
    QAccessibleEvent announce(errorBtn_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    const auto entries = errorLog_->Entries();
    // Spoken as the button's name, followed by the detail of the first entry when there is one.
    look::Announce(errorBtn_, entries.empty()
                                  ? errorBtn_->accessibleName()
                                  : errorBtn_->accessibleName() + QStringLiteral(": ") +
                                        qt::QStr(i18n::ErrorDetail(entries.front().Message)));
  }
  // The refresh side may have changed width, so the bar's layout is recomputed.
  refreshWrap_->updateGeometry();
}

void Footer::SetPageKind(PageKind kind) {
  currentKind_ = kind;
  // Device pages get the refresh side and the configured shortcuts; all other pages get only the
  // home shortcut.
  if (kind == PageKind::Device) {
    refreshWrap_->show();
    updateErrorBtn();
    buildShortcuts(pages_);
  } else {
    refreshWrap_->hide();
    buildShortcuts({"home"});
  }
  updateGeometry();
}

void Footer::clearShortcuts() {
  // takeAt(0) empties the layout from the front and returns null once it is empty, which ends the
  // loop.
  while (QLayoutItem* item = shortcutButtons_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of sight at once: it is deleted only when the event loop next runs.
      w->hide();
      w->deleteLater();
    }
    // After takeAt, the caller owns the layout item.
    delete item;
  }
}

void Footer::SetPages(std::vector<std::string> pages) {
  // An unchanged list keeps the existing buttons and their focus.
  if (pages == pages_) return;
  pages_ = std::move(pages);
  // On other pages, the list is only stored; it is used at the next switch to a device page.
  if (currentKind_ == PageKind::Device) buildShortcuts(pages_);
  updateGeometry();
}

void Footer::buildShortcuts(const std::vector<std::string>& pages) {
  clearShortcuts();
  const int s = CurrentTheme().iconInlineSize + 4;
  for (const std::string& id : pages) {
    const PageEntry* entry = FindPage(id);
    // IDs missing from the catalog are skipped without a button.
    if (entry == nullptr) continue;
    auto* b = IconButton<PageButton>(entry->icon,
                                     QStringLiteral("footer.shortcut.") + QLatin1String(entry->id),
                                     qt::Tr(entry->navKey), shortcutRow_);
    b->setCheckable(true);
    // This property marks a button as a shortcut; SetCurrentPage skips buttons without it.
    b->setProperty("shortcutIcon", QLatin1String(entry->icon));
    // One size whether marked or not: the row never shifts when the page changes.
    b->setFixedSize(s + CurrentTheme().innerPadding * 2, s + CurrentTheme().innerPadding * 2);
    // Copies the ID so the lambda holds no pointer into the catalog.
    const std::string page = entry->id;
    connect(b, &QToolButton::clicked, this, [this, page] {
      if (navigateFn_) navigateFn_(page);
    });
    shortcutButtons_->addWidget(b);
  }
  // Applies the current page's mark to the freshly built buttons.
  SetCurrentPage(currentPage_);
}

void Footer::SetCurrentPage(const std::string& page) {
  currentPage_ = page;
  // Matched by the object name that buildShortcuts gives; a page without a shortcut leaves every
  // button unmarked.
  const QString name = QStringLiteral("footer.shortcut.") + QString::fromStdString(page);
  for (QAbstractButton* b : ShortcutButtons()) {
    const QString icon = b->property("shortcutIcon").toString();
    if (icon.isEmpty()) continue;  // a page's own action, not a shortcut
    const bool current = b->objectName() == name;
    b->setChecked(current);
    const Importance importance = current ? Importance::High : Importance::Low;
    SetImportance(b, importance);
    // The icon is redrawn at the new importance, so the marked shortcut stands out.
    b->setIcon(ThemeIcon(icon.toStdString(), importance));
  }
}

std::vector<QAbstractButton*> Footer::ShortcutButtons() const {
  std::vector<QAbstractButton*> out;
  for (int i = 0; i < shortcutButtons_->count(); ++i) {
    // Items without a widget, or with a widget that is not a button, are skipped.
    if (auto* b = qobject_cast<QAbstractButton*>(shortcutButtons_->itemAt(i)->widget())) {
      out.push_back(b);
    }
  }
  return out;
}

void Footer::UpdateActions(const std::vector<Action>& actions) {
  // Device pages keep their shortcuts, and an empty list leaves the current row as it is.
  if (currentKind_ == PageKind::Device || actions.empty()) return;
  clearShortcuts();
  for (const Action& a : actions) {
    // An icon string is put before the label with a space between.
    const QString text = a.Icon.isEmpty() ? a.Label : a.Icon + QLatin1Char(' ') + a.Label;
    auto* b = new QPushButton(text, shortcutRow_);
    // The callback is copied so the button does not depend on the actions vector.
    auto cb = a.OnTapped;
    connect(b, &QPushButton::clicked, this, [cb] {
      if (cb) cb();
    });
    shortcutButtons_->addWidget(b);
  }
  updateGeometry();
}

void Footer::showErrorDialog() {
  // Needs both a window to parent the dialog and a log to read.
  if (!window_ || !errorLog_) return;
  // The previous dialog deletes itself on close, so only one is ever open.
  if (errorDialog_) errorDialog_->close();
  const auto entries = errorLog_->Entries();

  auto* dialog = new QDialog(window_);
  dialog->setObjectName(QStringLiteral("footer.errorDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(qt::Tr("errors.title"));

  auto* list = new QWidget(dialog);
  auto* box = new QVBoxLayout(list);
  const int pad = CurrentTheme().padding;
  box->setSpacing(pad);
  // Walks Entries() from back to front, so the last entry is listed first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const core::CivilTime c = it->Time.Civil();
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("footer.errorRow"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    // Shown as day/month hour:minute:second, each field two digits.
    auto* when = new QLabel(TwoDigits(c.day) + QLatin1Char('/') + TwoDigits(c.month) +
                                QLatin1Char(' ') + TwoDigits(c.hour) + QLatin1Char(':') +
                                TwoDigits(c.minute) + QLatin1Char(':') + TwoDigits(c.second),
                            row);
    when->setObjectName(QStringLiteral("footer.errorTime"));
    QFont small = when->font();
    small.setPixelSize(11);
    when->setFont(small);
    QPalette grey = when->palette();
    // A fixed grey, the same in every theme.
    grey.setColor(QPalette::WindowText, QColor(140, 140, 140, 255));
    when->setPalette(grey);
    auto* msg = new QLabel(qt::QStr(i18n::ErrorDetail(it->Message)), row);
    msg->setObjectName(QStringLiteral("footer.errorMessage"));
    msg->setWordWrap(true);
    msg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rl->addWidget(when, 0, Qt::AlignTop);
    rl->addWidget(msg, 1);
    box->addWidget(row);
    box->addWidget(new SeparatorLine(list));
  }
  box->addStretch(1);

  auto* scroll = new QScrollArea(dialog);
  scroll->setAccessibleName(qt::Tr("errors.title"));
  scroll->setWidget(list);
  // Resizable, so the list follows the scroll area's width; with no horizontal bar, long messages
  // wrap.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumSize(400, 300);

  auto* clear =
      new QPushButton(ThemeIcon("delete", Importance::Danger), qt::Tr("errors.clear"), dialog);
  clear->setObjectName(QStringLiteral("footer.errorClear"));
  SetImportance(clear, Importance::Danger);
  // The dialog is the context, so this connection ends with the dialog; the log is cleared before
  // the dialog closes.
  connect(clear, &QPushButton::clicked, dialog, [this, dialog] {
    if (errorLog_) errorLog_->Clear();
    dialog->close();
  });
  auto* clearRow = new QHBoxLayout();
  clearRow->addStretch(1);
  clearRow->addWidget(clear);

  auto* buttons = new QDialogButtonBox(dialog);
  auto* dismiss = buttons->addButton(qt::Tr("errors.close"), QDialogButtonBox::RejectRole);
  dismiss->setObjectName(QStringLiteral("footer.errorDismiss"));
  // The dialog opens on the harmless button, not on the list nor on Clear.
  dismiss->setFocus();
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

  auto* lay = new QVBoxLayout(dialog);
  lay->addWidget(scroll, 1);
  lay->addLayout(clearRow);
  lay->addWidget(buttons);
  // The QPointer becomes null once the dialog deletes itself, so ErrorDialog then returns null.
  errorDialog_ = dialog;
  // open() shows the dialog window-modal and returns at once.
  dialog->open();
}

}  // namespace velmo::ui
