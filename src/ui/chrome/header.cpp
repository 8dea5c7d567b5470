/*
 * Builds the header bar and its provider switcher. Header puts a bold title on the left and, on
 * the right, a connection label, the active provider's name and a menu button. SetProviderInfo
 * stores the entries and the switch callback, and shows the button only when there is at least one
 * entry. The button opens a Qt::Popup frame with one ProviderItem row per entry, placed under the
 * button and kept within the canvas width. A row's tap closes the pop-up and, for an inactive row,
 * passes its ID to the callback. SetConnectionMode and SetConnectionNote share mode_ and
 * connectionNote_, so changing the note re-renders the current mode.
 */
#include "ui/chrome/header.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "look/nav_icons.h"
#include "look/theme.h"
#include "qt/text.h"

namespace velmo::ui {

using namespace look;

namespace {
// Prefix for the active row's label, so Text() returns it for that row; the accessible name keeps
// only the bare name.
constexpr const char* kCheck = "\u2713  ";

// To a screen reader a provider row is a radio button, checked for the active provider (the
// check mark is only drawn), whose press action switches to it.
class ProviderItemAccessible final : public QAccessibleWidget {
 public:
  explicit ProviderItemAccessible(ProviderItem* item)
      : QAccessibleWidget(item, QAccessible::RadioButton) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    // Reads the flag the row was built with, so an existing row's checked state never changes; a
    // new pop-up builds new rows.
    s.checked = item()->Active();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // Only the press action exists; any other action name is ignored.
    if (action == pressAction()) item()->Activate();
  }

 private:
  ProviderItem* item() const { return static_cast<ProviderItem*>(widget()); }
};

// Qt offers each object's class name to every installed factory; returning nullptr for
// non-ProviderItem classes leaves them to other factories or the default interface.
QAccessibleInterface* ProviderItemFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(ProviderItem::staticMetaObject.className())) return nullptr;
  // If the class name matches but the cast fails, nullptr again falls back to the default
  // interface.
  auto* item = qobject_cast<ProviderItem*>(object);
  return item ? new ProviderItemAccessible(item) : nullptr;
}

}  // namespace

ProviderItem::ProviderItem(const ProviderEntry& entry, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), active_(entry.IsActive), onTap_(std::move(onTap)) {
  // A function-local static is initialised once, so the first row built installs the factory and
  // later rows skip it; the comma expression only gives the static a value.
  static const bool factory = (QAccessible::installFactory(ProviderItemFactory), true);
  (void)factory;
  setObjectName(QStringLiteral("header.provider.") + QString::fromStdString(entry.ID));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  const QString name = QString::fromStdString(entry.Name);
  // The active row gets the prefix, bold text and the OnPrimary colour, which reads against the
  // primary fill that paintEvent draws behind it.
  label_ = new QLabel(active_ ? QString::fromUtf8(kCheck) + name : name, this);
  QFont f = label_->font();
  f.setPixelSize(CurrentTheme().subHeadingTextSize);
  f.setBold(active_);
  label_->setFont(f);
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText,
               active_ ? ThemeColor(ColorName::OnPrimary) : ThemeColor(ColorName::Foreground));
  label_->setPalette(pal);
  auto* lay = new QHBoxLayout(this);
  const int pad = CurrentTheme().padding;
  lay->setContentsMargins(pad * 2, pad, pad * 2, pad);
  lay->addWidget(label_);
  // The accessible name leaves out the check prefix; screen readers get the active state from the
  // accessible state instead.
  setAccessibleName(name);
}

void ProviderItem::Activate() {
  if (onTap_) onTap_();
}

QString ProviderItem::Text() const {
  return label_->text();
}

QSize ProviderItem::sizeHint() const {
  // Rows are at least 160 wide, so short names still give a wide target; the 0 height never raises
  // the base height.
  return QWidget::sizeHint().expandedTo(QSize(160, 0));
}

void ProviderItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int r = CurrentTheme().selectionRadius;
  // The active row is always drawn in the primary colour, even when hovered or focused; other rows
  // get the hover fill only under the mouse or with focus, and otherwise stay unpainted.
  if (active_) {
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeColor(ColorName::Primary));
    p.drawRoundedRect(rect(), r, r);
  } else if (underMouse() || hasFocus()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeColor(ColorName::Hover));
    p.drawRoundedRect(rect(), r, r);
  }
}

void ProviderItem::mouseReleaseEvent(QMouseEvent* e) {
  // Only a left-button release inside the row counts, so a press that is dragged off the row and
  // released elsewhere does nothing.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Activate();
}

void ProviderItem::keyPressEvent(QKeyEvent* e) {
  // These keys are consumed here; every other key goes to the base handler.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    Activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

// window_ is the widget the pop-up is parented to and kept within; when it is null,
// showProviderPopup uses this widget's top-level window instead.
Header::Header(QWidget* window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("header"));
  setAutoFillBackground(false);
  appTitleLabel_ = new QLabel(QString::fromUtf8(kAppTitle), this);
  appTitleLabel_->setObjectName(QStringLiteral("header.title"));
  QFont bold = appTitleLabel_->font();
  bold.setBold(true);
  appTitleLabel_->setFont(bold);
  appTitleLabel_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);

  providerLabel_ = new QLabel(this);
  providerLabel_->setObjectName(QStringLiteral("header.provider"));
  QFont italic = providerLabel_->font();
  italic.setItalic(true);
  italic.setPixelSize(CurrentTheme().subHeadingTextSize);
  providerLabel_->setFont(italic);
  providerLabel_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);

  connectionLabel_ = new QLabel(this);
  connectionLabel_->setObjectName(QStringLiteral("header.connection"));
  // Plain text stops translated strings or the note from being read as rich text.
  connectionLabel_->setTextFormat(Qt::PlainText);
  QFont small = connectionLabel_->font();
  small.setPixelSize(CurrentTheme().subHeadingTextSize);
  connectionLabel_->setFont(small);
  // Hidden until SetConnectionMode receives a mode other than Hidden, which matches mode_'s
  // starting value.
  connectionLabel_->hide();

  menuButton_ = new QToolButton(this);
  menuButton_->setObjectName(QStringLiteral("header.providers"));
  menuButton_->setIcon(ThemeIcon("moreHorizontal"));
  menuButton_->setIconSize(QSize(CurrentTheme().iconInlineSize, CurrentTheme().iconInlineSize));
  menuButton_->setToolTip(qt::Tr("provider.switch"));
  menuButton_->setAccessibleName(qt::Tr("provider.switch"));
  menuButton_->setAutoRaise(false);
  // Shown only once SetProviderInfo receives a non-empty list.
  menuButton_->hide();
  connect(menuButton_, &QToolButton::clicked, this, &Header::showProviderPopup);

  auto* right = new QHBoxLayout();
  right->setSpacing(CurrentTheme().padding);
  right->addWidget(connectionLabel_);
  right->addWidget(providerLabel_);
  right->addWidget(menuButton_);

  auto* bar = new QHBoxLayout(this);
  const int pad = CurrentTheme().padding;
  bar->setContentsMargins(pad * 2, pad, pad * 2, pad);
  bar->addWidget(appTitleLabel_);
  // The stretch pushes the connection, provider and button group to the trailing edge.
  bar->addStretch(1);
  bar->addLayout(right);
}

void Header::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeColor(ColorName::HeaderBackground));
  // One-pixel separator on the bottom row, drawn after the background so it stays visible.
  p.fillRect(QRect(0, height() - 1, width(), 1), ThemeColor(ColorName::Separator));
}

void Header::SetConnectionNote(const QString& note) {
  // An unchanged note returns early. Otherwise the stored mode is re-applied so the tooltip picks
  // up the note; in Hidden mode the label stays hidden and the note appears once a visible mode is
  // set.
  if (note == connectionNote_) return;
  connectionNote_ = note;
  SetConnectionMode(mode_);
}

void Header::SetConnectionMode(Mode mode) {
  mode_ = mode;
  if (mode == Mode::Hidden) {
    connectionLabel_->hide();
    return;
  }
  const bool live = mode == Mode::Live;
  const bool offline = mode == Mode::Offline;
  // Offline shows only its translated text. Live and Polling each get a different symbol prefix
  // plus their own text.
  connectionLabel_->setText(offline
                                ? qt::Tr("connection.mode.offline")
                                : (live ? QStringLiteral("\u25CF ") : QStringLiteral("\u25CB ")) +
                                      qt::Tr(live ? "connection.live" : "connection.polling"));
  QString tip = qt::Tr(offline ? "connection.mode.offline.tip"
                       : live  ? "connection.live.tip"
                               : "connection.polling.tip");
  // For example, in Polling mode with a note, the tooltip is the polling tip with the note on a
  // second line.
  if (!connectionNote_.isEmpty()) tip += QStringLiteral("\n") + connectionNote_;
  connectionLabel_->setToolTip(tip);
  // The accessible name is the full tooltip, including the note.
  connectionLabel_->setAccessibleName(connectionLabel_->toolTip());
  QPalette p = connectionLabel_->palette();
  // Error colour for Offline, Success for Live, Placeholder for Polling.
  p.setColor(QPalette::WindowText, ThemeColor(offline ? ColorName::Error
                                              : live  ? ColorName::Success
                                                      : ColorName::Placeholder));
  connectionLabel_->setPalette(p);
  connectionLabel_->show();
}

void Header::SetPageTitle(const QString& title) {
  const QString base = QString::fromUtf8(kAppTitle);
  // For example, "Settings" gives the base title followed by " - Settings"; an empty title
  // restores the bare base.
  appTitleLabel_->setText(title.isEmpty() ? base : base + QStringLiteral(" - ") + title);
}

QString Header::TitleText() const {
  return appTitleLabel_->text();
}
QString Header::ProviderText() const {
  return providerLabel_->text();
}

void Header::SetProviderInfo(const QString& activeName, std::vector<ProviderEntry> entries,
                             std::function<void(const std::string&)> onSwitch) {
  // An open pop-up keeps the rows it was built from, but its taps call whatever callback is stored
  // when they happen, because the lambda reads onProviderSwitch_ through this.
  providers_ = std::move(entries);
  onProviderSwitch_ = std::move(onSwitch);
  providerLabel_->setText(activeName);
  menuButton_->setVisible(!providers_.empty());
}

void Header::showProviderPopup() {
  if (providers_.empty()) return;
  QWidget* canvas = window_ ? window_ : window();
  if (!canvas) return;
  // Any pop-up still open is closed first, so popup_ tracks at most the newest one.
  if (popup_) popup_->close();

  auto* popup = new QFrame(canvas, Qt::Popup);
  popup->setObjectName(QStringLiteral("header.popup"));
  popup->setAccessibleName(menuButton_->accessibleName());
  // Closing deletes the frame, which fires the destroyed handler below.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  QPalette pal = popup->palette();
  pal.setColor(QPalette::Window, ThemeColor(ColorName::MenuBackground));
  popup->setPalette(pal);
  popup->setAutoFillBackground(true);
  auto* box = new QVBoxLayout(popup);
  const int pad = CurrentTheme().padding;
  box->setContentsMargins(pad, pad, pad, pad);
  box->setSpacing(pad);

  // The guard becomes null once the frame is deleted, so a late tap never closes a dangling
  // pointer.
  QPointer<QFrame> guard(popup);
  QWidget* firstFocus = nullptr;
  for (const ProviderEntry& entry : providers_) {
    const std::string id = entry.ID;
    const bool active = entry.IsActive;
    // The switch runs after the pop-up is gone; the active row only closes it.
    auto tap = [this, guard, id, active] {
      if (guard) guard->close();
      if (active) return;
      if (onProviderSwitch_) onProviderSwitch_(id);
    };
    auto* item = new ProviderItem(entry, tap, popup);
    box->addWidget(item);
    // Focus goes to the active row if there is one, otherwise to the first row; for example, with
    // entries A, B (active), C it lands on B.
    if (!firstFocus || active) firstFocus = item;
  }
  popup_ = popup;
  // popup_ is cleared only if it still points to this frame, so deleting an older pop-up never
  // drops track of a newer one.
  connect(popup, &QObject::destroyed, this, [this, popup] {
    if (popup_ == popup) popup_ = nullptr;
  });

  popup->adjustSize();
  // The larger of the two hints is used to decide where the pop-up is placed.
  const QSize min = popup->minimumSizeHint().expandedTo(popup->sizeHint());
  // The button's bottom-left corner, in canvas coordinates.
  QPoint pos = menuButton_->mapTo(canvas, QPoint(0, menuButton_->height()));
  // Shifts the pop-up left until its right edge meets the canvas edge; for example, canvas width
  // 800, x 700 and width 200 give x 600.
  if (pos.x() + min.width() > canvas->width()) pos.setX(canvas->width() - min.width());
  // Moved again once shown: before that the platform may assume window decorations.
  popup->move(canvas->mapToGlobal(pos));
  popup->show();
  popup->move(canvas->mapToGlobal(pos));
  // Keyboard users start on the row chosen in the loop above.
  if (firstFocus) firstFocus->setFocus();
}

}  // namespace velmo::ui
