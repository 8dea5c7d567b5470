/*
 * Builds the About page once, as a scroll area holding a column of translated texts, separator
 * lines and link buttons. Each link button opens its address through the desktop services when
 * clicked. The two contact buttons share a row, which IsMobile turns into a column on phones and
 * tablets. AboutPage hands the built area to BasePage as a general page with no footer actions.
 */
#include "ui/pages/about.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/separator.h"
#include "look/theme.h"
#include "qt/text.h"

namespace velmo::ui {

using namespace look;

using qt::Tr;

namespace {

// Fixed in the program: the address the mail button writes to.
constexpr const char* kFeedbackMail = "feedback@velmo.app";

// Left-aligned labels use AlignLeading, so in right-to-left languages they start on the right. The
// font is copied from the label and changed, so only bold and italic differ from the inherited
// font.
QLabel* Text(const QString& text, QWidget* parent, bool centred = false, bool wrapped = false,
             bool bold = false, bool italic = false) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignVCenter
                          : Qt::AlignLeading | Qt::AlignVCenter);
  l->setWordWrap(wrapped);
  QFont f = l->font();
  f.setBold(bold);
  f.setItalic(italic);
  l->setFont(f);
  return l;
}

// Parse errors are not reported: a bad address just opens nothing.
void OpenAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (url.isValid()) QDesktopServices::openUrl(url);
}

QPushButton* LinkButton(const QString& text, const char* icon, Importance importance,
                        const QString& address, const QString& name, QWidget* parent) {
  // The icon is taken for the same importance the button is styled with; the tooltip shows the raw
  // address that a click opens.
  auto* b = new QPushButton(ThemeIcon(icon, importance), text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolTip(address);
  SetImportance(b, importance);
  // The button is the connection's context, so the connection ends when the button is destroyed;
  // the address is captured by value.
  QObject::connect(b, &QPushButton::clicked, b, [address] { OpenAddress(address); });
  return b;
}

QWidget* Centred(QWidget* w, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->addStretch(1);
  l->addWidget(w);
  l->addStretch(1);
  return row;
}

QWidget* responsiveRow(const std::vector<QWidget*>& items, QWidget* parent) {
  auto* row = new QWidget(parent);
  // On phones and tablets the items stack in a column, elsewhere they sit side by side; either way
  // the spacing is the theme padding.
  QBoxLayout* l = IsMobile() ? static_cast<QBoxLayout*>(new QVBoxLayout(row))
                             : static_cast<QBoxLayout*>(new QHBoxLayout(row));
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(CurrentTheme().padding);
  for (QWidget* w : items)
    l->addWidget(w);
  return row;
}

QWidget* buildContent(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("about"));
  // The links inside take the focus; the area itself is no Tab stop.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The widget is resizable and the horizontal bar is off, so the body takes the viewport's width
  // and wrapped labels break their lines instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);

  auto* body = new QWidget(scroll);
  auto* box = new QVBoxLayout(body);
  const int pad = CurrentTheme().padding;
  // Spacing and margins are multiples of the theme padding: with a padding of 8, that is 16
  // between items, 32 at the sides and 24 above and below.
  box->setSpacing(pad * 2);
  box->setContentsMargins(pad * 4, pad * 3, pad * 4, pad * 3);

  // 1. Heading.
  auto* nameRow = new QWidget(body);
  auto* nr = new QHBoxLayout(nameRow);
  nr->setContentsMargins(0, 0, 0, 0);
  nr->addStretch(1);
  auto* title = Text(Tr("about.title"), nameRow, true, false, true);
  QFont big = title->font();
  big.setPixelSize(CurrentTheme().headingTextSize);
  title->setFont(big);
  nr->addWidget(title);
  nr->addWidget(Text(QStringLiteral("\u2014"), nameRow));
  nr->addWidget(Text(QStringLiteral("0.2 beta"), nameRow, true, false, false, true));
  nr->addStretch(1);
  box->addWidget(nameRow);
  box->addWidget(Text(Tr("about.subtitle"), body, true, false, false, true));
  box->addWidget(Text(Tr("about.desc"), body, true, true));
  box->addWidget(new SeparatorLine(body));

  // 3. Manual.
  box->addWidget(Centred(LinkButton(Tr("about.manual.label"), "help", Importance::High,
                                    Tr("about.manual.url"), QStringLiteral("about.manual"), body),
                         body));
  box->addWidget(Text(Tr("about.manual.hint"), body, true, false, false, true));
  box->addWidget(new SeparatorLine(body));

  // 5. Features.
  box->addWidget(Text(Tr("about.features.title"), body, false, false, true));
  // The six feature lines are separate keys, each added in this order as a wrapped, left-aligned
  // label.
  for (const char* key : {"about.feature.1", "about.feature.2", "about.feature.3",
                          "about.feature.4", "about.feature.5", "about.feature.6"}) {
    box->addWidget(Text(Tr(key), body, false, true));
  }
  box->addWidget(new SeparatorLine(body));
  box->addWidget(Text(Tr("about.compatible.title"), body, false, false, true));
  box->addWidget(Text(Tr("about.compatible.body"), body, false, true));
  box->addWidget(new SeparatorLine(body));

  // 7. Disclaimer.
  box->addWidget(Text(Tr("about.disclaimer.body"), body, true, true, false, true));
  box->addWidget(
      Centred(LinkButton(Tr("about.disclaimer.link.label"), "document", Importance::Low,
                         Tr("about.disclaimer.link.url"), QStringLiteral("about.disclaimer"), body),
              body));
  box->addWidget(new SeparatorLine(body));

  // 9. Contact.
  box->addWidget(Text(Tr("about.feedback"), body, true, true));
  auto* site = LinkButton(Tr("about.link.label"), "computer", Importance::High,
                          Tr("about.link.url"), QStringLiteral("about.site"), body);
  // The mail button's address is the fixed constant behind a mailto: scheme, so a click hands it
  // to the system's mail handler.
  auto* mail = LinkButton(Tr("about.feedback.mail"), "mailSend", Importance::Low,
                          QStringLiteral("mailto:") + QLatin1String(kFeedbackMail),
                          QStringLiteral("about.mail"), body);
  box->addWidget(Centred(responsiveRow({site, mail}, body), body));
  box->addWidget(new SeparatorLine(body));

  // 11. Copyright.
  box->addWidget(Text(Tr("app.copyright"), body, true, false, false, true));
  // The final stretch keeps the sections packed at the top when the viewport is taller than the
  // content.
  box->addStretch(1);

  scroll->setWidget(body);
  return scroll;
}

}  // namespace

// Decided only by the Qt platform plugin's name, so the answer holds for the whole run; any
// platform other than these two counts as not mobile.
bool IsMobile() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("android") || p == QLatin1String("ios");
}

AboutPage::AboutPage(QWidget* parent)
    : BasePage(Tr("page.about.title"), buildContent(parent), {}, PageKind::General) {}

std::shared_ptr<AboutPage> NewAboutPage(QWidget* parent) {
  return std::make_shared<AboutPage>(parent);
}

}  // namespace velmo::ui
