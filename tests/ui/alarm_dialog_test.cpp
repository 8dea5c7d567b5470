/*
 * Tests the alarm panel dialog and the helpers that turn a panel's raw state into text. Each
 * dialog test builds a panel with PanelWith and wraps a FakeProvider or the demo MockProvider in a
 * service. It then opens the dialog with ShowAlarmDialog and drives it with QTest key and mouse
 * clicks on children found by object name. Recorder captures the device handed to the success
 * callback and counts close callbacks. Tests wait on the dialog handle turning null when the
 * dialog is destroyed, or on busy() turning false when it stays open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <optional>

#include "backend/mock/mock_provider.h"
#include "components/alarm_dialog.h"
#include "look/announce.h"
#include "look/theme.h"
#include "support/fake_provider.h"
#include "ui/ui_support.h"

using namespace velmo::core;
using namespace velmo::components;
using velmo::test::FakeProvider;

namespace {

// The raw state goes under the metadata key "raw_status" only when raw is non-null, so
// PanelWith(nullptr) gives a panel with no Metadata at all; the tests use that as the unknown
// state.
Device PanelWith(const char* raw) {
  Device d;
  d.ID = "panel1";
  d.Name = "Pannello Allarme";
  d.Type = "alarm_panel";
  d.Status = "off";
  if (raw != nullptr) {
    d.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::string(raw)}});
  }
  return d;
}

// findChild searches all descendants, not just direct children; it yields null when no child of
// that name and type exists.
template <class W>
W* Find(QWidget* dialog, const char* name) {
  return dialog->findChild<W*>(QString::fromLatin1(name));
}

// Controls that the busy switch turns off and on.
std::vector<QWidget*> Controls(QWidget* dialog) {
  // An entry is null when no child has that name, so these names must match the dialog's object
  // names exactly.
  return {Find<QWidget>(dialog, "alarmArmHome"), Find<QWidget>(dialog, "alarmArmAway"),
          Find<QWidget>(dialog, "alarmDisarm"), Find<QWidget>(dialog, "alarmCancel"),
          Find<QWidget>(dialog, "alarmPin")};
}

// The lambdas capture this, so a Recorder must outlive the dialog whose callbacks it feeds; each
// test declares it before the dialog for that reason.
struct Recorder {
  std::optional<Device> after;
  int closes = 0;
  AlarmDialog::AfterSuccess AfterFn() {
    // Each call overwrites the stored copy, so only the last device handed back is kept.
    return [this](const Device& d) { after = d; };
  }
  AlarmDialog::OnClose CloseFn() {
    return [this] { ++closes; };
  }
};

}  // namespace

// Matching is exact and case-sensitive: both "Arm Home" and "Armed Home" map to one text, while
// "Disarmed" and lower-case "armed away" fall through unchanged and the empty string reads
// "Unknown".
TEST(AlarmStatus, RawStatesAndTheirTexts) {
  const struct {
    const char* raw;
    const char* want;
  } cases[] = {
      {"", "Unknown"},
      {"Alert", "⚠ ALERT"},
      {"Normal", "Disarmed"},
      {"Arm Home", "Armed — Home"},
      {"Armed Home", "Armed — Home"},
      {"Arm Away", "Armed — Away"},
      {"Armed Away", "Armed — Away"},
      {"Disarmed", "Disarmed"},  // not a known state: shown as the server wrote it
      {"armed away", "armed away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(formatAlarmStatus(c.raw), c.want);
  }
  // A raw state that is not text counts as absent.
  Device d = PanelWith(nullptr);
  // An int64 in "raw_status" gives the same empty result as a panel with no Metadata.
  d.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", int64_t{2}}});
  EXPECT_EQ(alarmRawStatus(d), "");
  EXPECT_EQ(alarmRawStatus(PanelWith(nullptr)), "");
}

TEST(AlarmDialog, ShowsTheStateAndStartsIdle) {
  auto service = velmo::test::ServiceOver(std::make_shared<FakeProvider>());
  QWidget parent;
  auto dialog = ShowAlarmDialog(&parent, service, PanelWith("Armed Home"));
  ASSERT_TRUE(dialog);
  // The title is "Security Panel — " followed by the device name, and the state label prefixes the
  // formatted state with "Current state: ".
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Security Panel — Pannello Allarme"));
  EXPECT_EQ(Find<QLabel>(dialog, "alarmState")->text(),
            QStringLiteral("Current state: Armed — Home"));
  EXPECT_EQ(Find<QLineEdit>(dialog, "alarmPin")->echoMode(), QLineEdit::Password);
  // The status line and busy indicator stay hidden until an action is sent.
  EXPECT_FALSE(Find<QWidget>(dialog, "alarmStatus")->isVisible());
  EXPECT_FALSE(Find<QWidget>(dialog, "alarmBusy")->isVisible());
  EXPECT_EQ(dialog->width(), 300);
  dialog->close();
}

// The state the panel is in is not offered again; an unknown state offers every action.
TEST(AlarmDialog, TheCurrentStateIsDisabled) {
  auto service = velmo::test::ServiceOver(std::make_shared<FakeProvider>());
  // Normal disables Disarm, either spelling of a home or away state disables that button, and
  // Alert or no state leaves all three enabled; Cancel and the PIN field stay enabled in every
  // case.
  const struct {
    const char* raw;
    bool home, away, disarm;
  } cases[] = {
      {"Normal", true, true, false},   {"Armed Home", false, true, true},
      {"Arm Away", true, false, true}, {"Alert", true, true, true},
      {nullptr, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw != nullptr ? c.raw : "none");
    // Each case gets its own parent, so the dialog of one case is not a child searched in the
    // next.
    QWidget parent;
    auto dialog = ShowAlarmDialog(&parent, service, PanelWith(c.raw));
    EXPECT_EQ(Find<QWidget>(dialog, "alarmArmHome")->isEnabled(), c.home);
    EXPECT_EQ(Find<QWidget>(dialog, "alarmArmAway")->isEnabled(), c.away);
    EXPECT_EQ(Find<QWidget>(dialog, "alarmDisarm")->isEnabled(), c.disarm);
    EXPECT_TRUE(Find<QWidget>(dialog, "alarmCancel")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(dialog, "alarmPin")->isEnabled());
    dialog->close();
  }
}

TEST(AlarmDialog, ArmingAwayWithTheDemoPanelHandsBackTheReadBackPanel) {
  auto provider = std::make_shared<velmo::mock::MockProvider>();
  auto service = velmo::test::ServiceOver(provider);
  // The demo panel starts in "Normal" and really changes state when armed, which lets the test
  // tell the read-back apart from the copy passed in.
  const Device panel = *provider->GetDevice(Context::Background(), "panel1");
  ASSERT_EQ(alarmRawStatus(panel), "Normal");

  Recorder rec;
  QWidget parent;
  auto dialog = ShowAlarmDialog(&parent, service, panel, rec.AfterFn(), rec.CloseFn());
  EXPECT_EQ(Find<QLabel>(dialog, "alarmState")->text(), QStringLiteral("Current state: Disarmed"));
  QTest::keyClicks(Find<QLineEdit>(dialog, "alarmPin"), QStringLiteral("1234"));
  // The command runs asynchronously, so straight after the click the dialog is still busy and the
  // checks below see that state.
  QTest::mouseClick(Find<QPushButton>(dialog, "alarmArmAway"), Qt::LeftButton);

  // Busy: nothing can be pressed, the indicator runs, and the dialog refuses to close.
  for (QWidget* w : Controls(dialog))
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(Find<QWidget>(dialog, "alarmBusy")->isVisible());
  // A QProgressBar with maximum 0 shows an indeterminate busy animation.
  EXPECT_EQ(Find<QProgressBar>(dialog, "alarmBusy")->maximum(), 0);
  // Both the reject path and close() must be refused while a command is in flight.
  dialog->reject();
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());

  // On success the dialog closes and destroys itself; the success callback receives the device
  // read back from the provider, and the close callback runs once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
  ASSERT_TRUE(rec.after.has_value());
  EXPECT_EQ(alarmRawStatus(*rec.after), "Armed Away");  // the read-back, not the copy passed in
  EXPECT_EQ(rec.closes, 1);
  EXPECT_EQ(alarmRawStatus(*provider->GetDevice(Context::Background(), "panel1")), "Armed Away");
}

// The PIN is sent byte for byte: " 12 " keeps its spaces and an empty field still sends an empty
// "pin".
TEST(AlarmDialog, EachButtonSendsItsActionWithThePinAsTyped) {
  const struct {
    const char* button;
    const char* action;
    QString pin;
  } cases[] = {
      {"alarmArmHome", "alarm_arm_home", QStringLiteral("0000")},
      {"alarmArmAway", "alarm_arm_away", QStringLiteral(" 12 ")},
      {"alarmDisarm", "alarm_disarm", QString()},  // an empty PIN is still sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The provider holds a "Normal" panel1 so the read-back after the command succeeds; the dialog
    // itself gets a panel with no state so every button is enabled.
    auto provider = std::make_shared<FakeProvider>(std::vector<Device>{PanelWith("Normal")});
    auto service = velmo::test::ServiceOver(provider);
    Recorder rec;
    QWidget parent;
    // A panel whose state is not known offers every action.
    auto dialog =
        ShowAlarmDialog(&parent, service, PanelWith(nullptr), rec.AfterFn(), rec.CloseFn());
    QTest::keyClicks(Find<QLineEdit>(dialog, "alarmPin"), c.pin);
    QTest::mouseClick(Find<QPushButton>(dialog, c.button), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    const auto cmds = provider->Commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].DeviceID, "panel1");
    EXPECT_EQ(cmds[0].Action, c.action);
    // The command carries no Value and exactly one param, "pin", which must be text; TextOf gives
    // null otherwise.
    EXPECT_TRUE(IsAbsent(cmds[0].Value));
    ASSERT_EQ(cmds[0].Params.size(), 1u);
    ASSERT_NE(TextOf(cmds[0].Params.at("pin")), nullptr);
    EXPECT_EQ(*TextOf(cmds[0].Params.at("pin")), c.pin.toStdString());
    EXPECT_TRUE(rec.after.has_value());
  }
}

// Two failure paths are covered: the provider rejects the command, or it accepts it and reading
// the panel back fails. Either way the error shows with a "❌ " prefix, controls return, the PIN is
// kept and no callback runs.
TEST(AlarmDialog, FailuresReenableTheControlsAndKeepTheDialogOpen) {
  const struct {
    const char* name;
    bool failCommand;  // else the command succeeds and the read-back fails
    QString shown;
  } cases[] = {
      {"rejected command", true, QStringLiteral("❌ PIN non valido")},
      {"failed read-back", false, QStringLiteral("❌ device panel1 not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto provider = std::make_shared<FakeProvider>();  // holds no panel: reading it back fails
    auto service = velmo::test::ServiceOver(provider);
    // FailWith makes every later command fail with this message until it is cleared.
    if (c.failCommand) provider->FailWith("PIN non valido");
    Recorder rec;
    QWidget parent;
    auto dialog =
        ShowAlarmDialog(&parent, service, PanelWith(nullptr), rec.AfterFn(), rec.CloseFn());
    QTest::keyClicks(Find<QLineEdit>(dialog, "alarmPin"), QStringLiteral("9999"));
    QTest::mouseClick(Find<QPushButton>(dialog, "alarmDisarm"), Qt::LeftButton);
    // On failure the dialog stays open, so the wait is on busy() turning false rather than on
    // destruction.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 5000));

    auto* status = Find<QLabel>(dialog, "alarmStatus");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), c.shown);
    // A screen reader is told.
    ASSERT_NE(velmo::look::Announcer(&parent), nullptr);
    EXPECT_EQ(velmo::look::Announcer(&parent)->accessibleName(), c.shown);
    for (QWidget* w : Controls(dialog))
      EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(Find<QWidget>(dialog, "alarmBusy")->isVisible());
    EXPECT_EQ(Find<QLineEdit>(dialog, "alarmPin")->text(), QStringLiteral("9999"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(rec.after.has_value());
    EXPECT_EQ(rec.closes, 0);

    // The user can try again: the next attempt hides the old message while it runs.
    provider->FailWith(std::nullopt);
    QTest::mouseClick(Find<QPushButton>(dialog, "alarmArmHome"), Qt::LeftButton);
    // Checked straight after the click, while the new attempt is still running.
    EXPECT_FALSE(status->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 5000));
    dialog->close();
  }
}

// Cancel closes the dialog with one close callback, no command sent and no success callback.
TEST(AlarmDialog, CancelClosesWithoutSending) {
  auto provider = std::make_shared<FakeProvider>();
  auto service = velmo::test::ServiceOver(provider);
  Recorder rec;
  QWidget parent;
  auto dialog = ShowAlarmDialog(&parent, service, PanelWith(nullptr), rec.AfterFn(), rec.CloseFn());
  EXPECT_EQ(Find<QLabel>(dialog, "alarmState")->text(), QStringLiteral("Current state: Unknown"));
  QTest::mouseClick(Find<QPushButton>(dialog, "alarmCancel"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
  EXPECT_EQ(rec.closes, 1);
  EXPECT_TRUE(provider->Commands().empty());
  EXPECT_FALSE(rec.after.has_value());
}

// Pictures for a person to look at: the dialog after a rejected PIN, in both themes.
TEST(AlarmDialog, Pictures) {
  // ApplyTheme changes the theme for the whole process, so it is reset to light after the loop.
  for (const char* theme : {"light", "dark"}) {
    velmo::look::ApplyTheme(theme);
    auto provider = std::make_shared<FakeProvider>();
    auto service = velmo::test::ServiceOver(provider);
    provider->FailWith("PIN non valido");
    QWidget parent;
    // "Armed Home" makes the picture show the Arm Home button disabled.
    auto dialog = ShowAlarmDialog(&parent, service, PanelWith("Armed Home"));
    EXPECT_FALSE(Find<QWidget>(dialog, "alarmArmHome")->isEnabled());
    QTest::keyClicks(Find<QLineEdit>(dialog, "alarmPin"), QStringLiteral("12"));
    QTest::mouseClick(Find<QPushButton>(dialog, "alarmDisarm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 5000));
    // Lets pending layout and paint events run so the screenshot shows the error line.
    QCoreApplication::processEvents();
    velmo::test::SaveScreenshot(
        dialog, QStringLiteral("dialog-alarm-%1.png").arg(QString::fromLatin1(theme)));
    EXPECT_TRUE(Find<QWidget>(dialog, "alarmStatus")->isVisible());
    dialog->close();
  }
  velmo::look::ApplyTheme("light");
}
