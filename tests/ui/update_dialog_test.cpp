/*
 * Drives the update dialog, which must show a version line, a changelog area only when there is
 * changelog text, two equally wide buttons and a fixed width, and must close on either button. URL
 * handlers for http and https are replaced by a catcher object, so the test can see what the
 * dialog asks the desktop to open and no browser starts. Flush delivers deferred deletes, so a
 * QPointer to the closed dialog becomes null.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>

#include "components/update_dialog.h"
#include "look/importance.h"
#include "look/theme.h"
#include "ui/ui_support.h"

using namespace velmo;

namespace {

// Catches what the dialog would open in the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() {
    // Qt calls the slot named open on this object for each URL with these schemes; the destructor
    // unregisters both, so later tests get the default handlers.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  }
  ~UrlCatcher() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

void Flush() {
  // Deferred deletes are sent explicitly first, so deleteLater takes effect here and the dialog is
  // gone when the test checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

TEST(UpdateDialog, ShowsTheVersionAndOnlyAChangelogThereIs) {
  QWidget window;
  const update::Info bare{true, "0.3", "2026-01-15", ""};
  QPointer<QDialog> dialog = components::ShowUpdateDialog(bare, &window);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update available"));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("update.version"))->text(),
            QStringLiteral("Version 0.3 is available (2026-01-15)"));
  // With an empty changelog no scroll area is created at all.
  EXPECT_EQ(dialog->findChild<QScrollArea*>(QStringLiteral("update.changelog")), nullptr);
  auto* close = dialog->findChild<QPushButton*>(QStringLiteral("update.close"));
  auto* open = dialog->findChild<QPushButton*>(QStringLiteral("update.open"));
  EXPECT_EQ(close->text(), QStringLiteral("Not now"));
  EXPECT_EQ(open->text(), QStringLiteral("See what's new"));
  EXPECT_EQ(look::ImportanceOf(open), look::Importance::High);
  // Both buttons share one width.
  EXPECT_EQ(close->width(), open->width());
  EXPECT_EQ(dialog->width(), components::kUpdateDialogWidth);
  dialog->close();
  Flush();
  EXPECT_TRUE(dialog.isNull());

  // The changelog is plain text (never markup) in a scrolling area.
  const update::Info full{true, "0.3", "2026-01-15",
                          "<b>Faster</b> device pages, new icons for blinds and fans, and the "
                          "history dialog groups bursts of events.\n\nFixes: the alarm panel "
                          "keeps its state after a refresh."};
  dialog = components::ShowUpdateDialog(full, &window);
  auto* area = dialog->findChild<QScrollArea*>(QStringLiteral("update.changelog"));
  ASSERT_NE(area, nullptr);
  EXPECT_GE(area->minimumWidth(), 280);
  EXPECT_GE(area->minimumHeight(), 120);
  auto* text = qobject_cast<QLabel*>(area->widget());
  ASSERT_NE(text, nullptr);
  // The plain text format keeps the <b> in the changelog as literal text instead of making it
  // bold.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    QCoreApplication::processEvents();
    test::SaveScreenshot(dialog, QStringLiteral("dialog-update-%1.png").arg(QLatin1String(theme)));
  }
  look::ApplyTheme("light");
  dialog->close();
  Flush();
}

TEST(UpdateDialog, OnlySeeWhatsNewOpensTheDownloadPage) {
  UrlCatcher urls;
  QWidget window;
  const update::Info info{true, "0.3", "2026-01-15", "New."};

  QPointer<QDialog> dialog = components::ShowUpdateDialog(info, &window);
  dialog->findChild<QPushButton*>(QStringLiteral("update.close"))->click();
  Flush();
  EXPECT_TRUE(dialog.isNull());
  // Closing the dialog opens nothing; only the open button sends a URL, and exactly one.
  EXPECT_TRUE(urls.opened.empty());

  dialog = components::ShowUpdateDialog(info, &window);
  dialog->findChild<QPushButton*>(QStringLiteral("update.open"))->click();
  Flush();
  EXPECT_TRUE(dialog.isNull());
  ASSERT_EQ(urls.opened.size(), 1u);
  EXPECT_EQ(urls.opened[0], QUrl(QStringLiteral("https://velmo.app/download")));
}

#include "update_dialog_test.moc"
