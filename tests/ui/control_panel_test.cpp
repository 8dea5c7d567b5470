// Operating devices from a page: the control panel of each kind, its secondary ways in, the
// keyboard, rollback on failure, and the questions asked before dangerous or protected commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "backend/domoticz/domoticz_device.h"
#include "backend/mock/mock_provider.h"
#include "components/card_grid.h"
#include "components/confirm_dialog.h"
#include "components/control_panel.h"
#include "components/device_list_model.h"
#include "i18n/registry.h"
#include "look/theme.h"
#include "models/device_control.h"
#include "support/fake_domoticz.h"
#include "support/fake_provider.h"
#include "ui/device_harness.h"
#include "ui/pages/device_controls.h"
#include "ui/pages/device_page.h"
#include "ui_support.h"

using namespace velmo;
using components::ControlPanel;
using core::Device;
using core::DeviceCommand;
using test::SettleBackground;

namespace {

// A controllable device named "Device <id>", its metadata held behind a shared const pointer; the
// value stays default-constructed unless given.
Device Dev(std::string id, std::string type, std::string status, core::Value value = {},
           core::Metadata m = {}) {
  Device d;
  d.ID = std::move(id);
  d.Name = "Device " + d.ID;
  d.Type = std::move(type);
  d.Status = std::move(status);
  d.Value = std::move(value);
  d.Controllable = true;
  d.Metadata = std::make_shared<const core::Metadata>(std::move(m));
  return d;
}

// One device for each control kind used below. The selector's level is ten times the index of its
// name: level 10 is "Eco", and clicking selectorLevel2 sends set_level 20, which the card shows as
// "Comfort". The thermostat runs 5-30 in steps of 0.5, and the gate's "protected" flag is what
// makes a tap ask for a passcode.
std::vector<Device> Devices() {
  using I = int64_t;
  return {
      Dev("dim", "dimmer", "on", I{40}, {{"level", I{40}}}),
      Dev("blinds", "shutter", "on", I{70},
          {{"level", I{70}}, {"switch_type", std::string("Blinds Percentage")}}),
      Dev("mode", "selector", "on", I{10},
          {{"selector_levels", core::TextList{"Off", "Eco", "Comfort", "Boost"}}}),
      Dev("temp", "thermostat", "on", 21.0,
          {{"setpoint_min", 5.0}, {"setpoint_max", 30.0}, {"setpoint_step", 0.5}}),
      Dev("lamp", "rgb_light", "on", I{60}, {{"color", std::string("#ffffff")}}),
      Dev("lock", "lock", "on"),
      Dev("light", "light", "off"),
      Dev("gate", "door", "off", {}, {{"protected", true}}),
  };
}

// A dashboard page over a FakeProvider holding Devices(), or over the provider passed in. The page
// is shown before OnShow, and background work is settled before any test reads the page.
struct Fixture {
  std::shared_ptr<test::FakeProvider> provider = std::make_shared<test::FakeProvider>(Devices());
  std::unique_ptr<test::DeviceHarness> h;
  QWidget& window() { return h->window; }
  std::shared_ptr<ui::DeviceCategoryPage> page;

  explicit Fixture(core::ProviderPtr other = nullptr) {
    provider->ApplyCommands();
    h = std::make_unique<test::DeviceHarness>(other ? other : provider);
    page = ui::NewDashboardPage(&h->model, &h->controls, &h->window);
    page->Content()->setParent(&h->window);
    page->Content()->resize(700, 500);
    h->window.resize(700, 500);
    h->window.show();
    page->OnShow();
    SettleBackground();
  }
  ui::DeviceControls* Controls() const { return &h->controls; }
  // The device as the harness store holds it, which shows a change as soon as it is asked for,
  // before the read-back.
  const Device& Held(const std::string& id) const { return *h->store.find(id); }
  // Returns the panel that OpenPanel made current, or null if none opened.
  ControlPanel* Open(const std::string& id) {
    Controls()->OpenPanel(id);
    return Controls()->Panel();
  }
  // Activates the body of the id's card, as a plain tap does.
  void Tap(const std::string& id) {
    page->Grid()->Activate(page->Model()->index(page->Model()->RowOfID(id), 0),
                           components::CardZone::Body);
  }
  // Waits until every command has been sent and read back.
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->store.Pending(); }, 5000));
    SettleBackground();
  }
  // The newest command as text: id, action, the value when present, then each param as key=value,
  // e.g. "lamp set_color #ff8800 brightness=60"; "-" when nothing was sent.
  std::string Last() const {
    auto cmds = provider->Commands();
    if (cmds.empty()) return "-";
    const DeviceCommand& c = cmds.back();
    std::string out = c.DeviceID + " " + c.Action;
    if (!core::IsAbsent(c.Value)) out += " " + core::ValueText(c.Value);
    for (const auto& [k, v] : c.Params)
      out += " " + k + "=" + core::ValueText(v);
    return out;
  }
  // A visible top-level widget with that object name is looked for first, then a child of the
  // harness window; null if neither exists.
  template <class W>
  W* Top(const char* name) const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<W*>(w);
    }
    return h->window.findChild<W*>(QLatin1String(name));
  }
};

// Fails the current test without stopping it when the child is missing, naming it, and still
// returns null.
template <class W>
W* In(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

}  // namespace

TEST(ControlPanel, EachKindDrivesItsCommand) {
  Fixture f;
  struct Case {
    const char* id;
    std::function<void(ControlPanel*)> use;
    const char* sent;
  };
  // Worked values: dim from 40, End goes to the slider's top, 100; the setpoint goes 21 + 0.5 =
  // 21.5; the lamp's brightness stays 60 with a new colour, and Home takes it to 0. Qt's PageDown
  // lowers a slider, so the blinds' 90 is reached from the level the preceding "open" case left,
  // not from the initial 70.
  const Case cases[] = {
      {"dim", [](ControlPanel* p) { QTest::keyClick(In<QSlider>(p, "levelSlider"), Qt::Key_End); },
       "dim set_level 100"},
      {"blinds",
       [](ControlPanel* p) { QTest::mouseClick(In<QPushButton>(p, "stopButton"), Qt::LeftButton); },
       "blinds stop"},
      {"blinds",
       [](ControlPanel* p) { QTest::mouseClick(In<QPushButton>(p, "openButton"), Qt::LeftButton); },
       "blinds open"},
      {"blinds",
       [](ControlPanel* p) { QTest::keyClick(In<QSlider>(p, "levelSlider"), Qt::Key_PageDown); },
       "blinds set_level 90"},
      {"mode",
       [](ControlPanel* p) {
         QTest::mouseClick(In<QPushButton>(p, "selectorLevel2"), Qt::LeftButton);
       },
       "mode set_level 20"},
      {"temp",
       [](ControlPanel* p) { QTest::mouseClick(In<QPushButton>(p, "setpointUp"), Qt::LeftButton); },
       "temp set_setpoint 21.5"},
      {"lamp",
       [](ControlPanel* p) {
         QTest::mouseClick(In<QAbstractButton>(p, "colorSwatch3"), Qt::LeftButton);
       },
       "lamp set_color #ff8800 brightness=60"},
      {"lamp",
       [](ControlPanel* p) { QTest::keyClick(In<QSlider>(p, "brightnessSlider"), Qt::Key_Home); },
       "lamp set_color #ff8800 brightness=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ControlPanel* panel = f.Open(c.id);
    ASSERT_NE(panel, nullptr);
    QTest::qWait(ControlPanel::kSendIntervalMs);  // apart from the previous case's command
    c.use(panel);
    f.Settle();
    EXPECT_EQ(f.Last(), c.sent);
  }
  // The card showed the command before the read-back, and the panel follows the card.
  EXPECT_EQ(f.Held("mode").Value, core::Value(std::string("Comfort")));
  f.Open("mode");
  // The panel reads the card's "Comfort", index 2, and checks the matching button.
  EXPECT_TRUE(In<QPushButton>(f.Controls()->Panel(), "selectorLevel2")->isChecked());
}

TEST(ControlPanel, ADragSendsAFewCommandsAndAlwaysTheLastValue) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  auto* slider = In<QSlider>(panel, "levelSlider");
  // Holding the slider down marks this as a drag; 50 steps about 4 ms apart follow.
  slider->setSliderDown(true);
  for (int v = 41; v <= 90; ++v) {
    slider->setValue(v);
    QTest::qWait(4);
  }
  slider->setSliderDown(false);  // let go
  f.Settle();
  const auto sent = f.provider->Commands().size();
  EXPECT_GE(sent, 1u);
  EXPECT_LE(sent, 3u) << "50 steps in ~0.2 s";
  EXPECT_EQ(f.Last(), "dim set_level 90");
  // The final level is kept in the store after the read-back.
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 90);
}

// A typed setpoint is read in the language (a decimal comma in Italian); anything that is not a
// number in the device's range is refused where it was typed, with the range, and sends
// nothing; what is sent is always what the field shows.
TEST(ControlPanel, TypedSetpointsFollowTheLanguageAndRefusalsSendNothing) {
  const struct {
    const char* lang;
    const char* typed;
    const char* sent;  // nullptr: refused
    const char* shown;
  } cases[] = {
      {"it", "19,5", "temp set_setpoint 19.5", "19,5"},
      {"it", "19.5", "temp set_setpoint 19.5", "19,5"},  // the other mark, where unambiguous
      {"en", "22.5", "temp set_setpoint 22.5", "22.5"},
      {"en", " 18 ", "temp set_setpoint 18", "18"},
      {"it", "35", nullptr, "35"},    // above the range
      {"en", "4.5", nullptr, "4.5"},  // below it
      {"it", "abc", nullptr, "abc"},
      {"en", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " \"" + c.typed + "\"");
    i18n::SetLanguage(c.lang);
    Fixture f;
    ControlPanel* panel = f.Open("temp");
    auto* field = In<QLineEdit>(panel, "setpointField");
    // The thermostat's 21.0 is shown without decimals.
    EXPECT_EQ(field->text(), QStringLiteral("21"));
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QString::fromUtf8(c.typed));
    // Return is what sends the typed value.
    QTest::keyClick(field, Qt::Key_Return);
    f.Settle();
    auto* error = In<QLabel>(panel, "setpointError");
    EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
    EXPECT_TRUE(panel->isVisible()) << "Enter never closes the panel";
    if (c.sent != nullptr) {
      EXPECT_EQ(f.Last(), c.sent);
      EXPECT_FALSE(error->isVisible());
    } else {
      EXPECT_TRUE(f.provider->Commands().empty()) << f.Last();
      EXPECT_TRUE(error->isVisible());
      // The allowed range is said, in the language's numbers.
      EXPECT_TRUE(error->text().contains(QStringLiteral("5")) &&
                  error->text().contains(QStringLiteral("30")))
          << error->text().toStdString();
      EXPECT_EQ(core::SetpointOf(f.Held("temp")), 21.0);
    }
  }
  // The language is process-wide, so it is set back to English for the tests that follow.
  i18n::SetLanguage("en");
}

TEST(ControlPanel, SetpointStepsStopAtTheRange) {
  i18n::SetLanguage("it");
  Fixture f;
  ControlPanel* panel = f.Open("temp");
  auto* field = In<QLineEdit>(panel, "setpointField");
  // One pair of − / +: the field has no arrows of its own.
  EXPECT_EQ(panel->findChildren<QAbstractSpinBox*>().size(), 0);
  QTest::mouseClick(In<QPushButton>(panel, "setpointDown"), Qt::LeftButton);
  f.Settle();
  // 21 - 0.5 = 20.5, shown with the Italian comma and sent with a dot.
  EXPECT_EQ(field->text(), QStringLiteral("20,5"));
  EXPECT_EQ(f.Last(), "temp set_setpoint 20.5");
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("29,5"));
  QTest::keyClick(field, Qt::Key_Return);
  f.Settle();
  // Keeps the next step apart from the typed command.
  QTest::qWait(ControlPanel::kSendIntervalMs);
  QTest::mouseClick(In<QPushButton>(panel, "setpointUp"), Qt::LeftButton);
  f.Settle();
  // 29.5 + 0.5 reaches setpoint_max, 30.
  EXPECT_EQ(f.Last(), "temp set_setpoint 30");
  const size_t before = f.provider->Commands().size();
  QTest::qWait(ControlPanel::kSendIntervalMs);
  QTest::mouseClick(In<QPushButton>(panel, "setpointUp"), Qt::LeftButton);
  f.Settle();
  EXPECT_EQ(f.provider->Commands().size(), before) << "nothing past the top";
  EXPECT_EQ(field->text(), QStringLiteral("30"));
  i18n::SetLanguage("en");
}

// A typed level: a whole number 0-100, with the same refusal in place.
TEST(ControlPanel, TypedLevelIsAWholePercent) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  auto* field = In<QLineEdit>(panel, "levelValue");
  EXPECT_EQ(field->text(), QStringLiteral("40"));
  // 101 is above 100, 55.5 is not whole, and "x" is no number; each one shows the error and sends
  // nothing.
  for (const char* bad : {"101", "55.5", "x"}) {
    SCOPED_TRACE(bad);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(bad));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(In<QLabel>(panel, "levelError")->isVisible());
  }
  EXPECT_TRUE(f.provider->Commands().empty());
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("65"));
  QTest::keyClick(field, Qt::Key_Return);
  f.Settle();
  EXPECT_EQ(f.Last(), "dim set_level 65");
  EXPECT_FALSE(In<QLabel>(panel, "levelError")->isVisible());
  // The slider follows the typed level.
  EXPECT_EQ(In<QSlider>(panel, "levelSlider")->value(), 65);
}

// The panels' own looks: On/Off on a dimmer, warm and cool on the white slider, no
// minimise/maximise, the whole title, and a selector that keeps its size.
TEST(ControlPanel, PanelsSayWhatTheyDo) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  EXPECT_FALSE(panel->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(panel->windowFlags() & Qt::WindowMaximizeButtonHint);
  // The panel is at least as wide as its full title.
  EXPECT_GE(panel->minimumWidth(),
            QFontMetrics(panel->font()).horizontalAdvance(panel->windowTitle()));
  // The dimmer is on at 40, so On starts checked.
  EXPECT_TRUE(In<QPushButton>(panel, "onButton")->isChecked());
  QTest::mouseClick(In<QPushButton>(panel, "offButton"), Qt::LeftButton);
  f.Settle();
  EXPECT_EQ(f.Last(), "dim off");
  EXPECT_TRUE(In<QPushButton>(panel, "offButton")->isChecked());

  // Devices()[4] is the lamp; with color_mode "rgbww" its panel shows the warm and cool labels.
  auto white = Devices()[4];
  white.Metadata = std::make_shared<const core::Metadata>(
      core::Metadata{{"color_mode", std::string("rgbww")}, {"color", std::string("#ffffff")}});
  f.provider->SetDevices({white});
  // Sync makes the harness pick up the provider's new device list.
  f.h->Sync();
  panel = f.Open("lamp");
  EXPECT_EQ(In<QLabel>(panel, "whiteWarm")->text(), QStringLiteral("Warm"));
  EXPECT_EQ(In<QLabel>(panel, "whiteCool")->text(), QStringLiteral("Cool"));

  f.provider->SetDevices(Devices());
  f.h->Sync();
  panel = f.Open("mode");
  panel->adjustSize();
  const QSize before = panel->sizeHint();
  QTest::mouseClick(In<QPushButton>(panel, "selectorLevel3"), Qt::LeftButton);
  f.Settle();
  QCoreApplication::processEvents();
  // Choosing a different level leaves the panel's size hint as it was.
  EXPECT_EQ(panel->sizeHint(), before);
}

TEST(ControlPanel, AFailedCommandRollsTheCardBackWithAMessage) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  // From here every command fails with this message, which the panel shows in English.
  f.provider->FailWith("domoticz ha risposto con ERR");
  QTest::keyClick(In<QSlider>(panel, "levelSlider"), Qt::Key_End);
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 100);  // at once
  f.Settle();
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 40);  // put back
  // The slider goes back with the card.
  EXPECT_EQ(In<QSlider>(panel, "levelSlider")->value(), 40);
  auto* error = In<QLabel>(panel, "panelError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains(QStringLiteral("Domoticz answered ERR")));
}

TEST(ControlPanel, SecondaryActionsOpenThePanel) {
  Fixture f;
  QListView* grid = f.page->Grid();
  const int dim = f.page->Model()->RowOfID("dim");
  const QRect cell = grid->visualRect(f.page->Model()->index(dim, 0));

  // Right-click.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, cell.center(),
                         grid->viewport()->mapToGlobal(cell.center()));
  QCoreApplication::sendEvent(grid->viewport(), &menu);
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  EXPECT_EQ(f.Controls()->Panel()->device().ID, "dim");
  f.Controls()->Panel()->close();
  QCoreApplication::processEvents();

  // Long press: the panel opens and the release is no tap.
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell.center());
  // Held 150 ms past the long-press threshold before the release.
  QTest::qWait(components::CardGrid::kLongPressMs + 150);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.Controls()->Panel() != nullptr; }, 2000));
  EXPECT_TRUE(f.provider->Commands().empty());
  f.Controls()->Panel()->close();
  QCoreApplication::processEvents();

  // The card's mark, on the right edge above the history corner.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    cell.topLeft() + QPoint(cell.width() - 8, cell.height() - 45));
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  f.Controls()->Panel()->close();
  QCoreApplication::processEvents();

  // Keyboard: Shift+Enter and the Menu key; `+`/`-` step the focused card.
  grid->setFocus();
  grid->setCurrentIndex(f.page->Model()->index(dim, 0));
  QTest::keyClick(grid, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  f.Controls()->Panel()->close();
  QCoreApplication::processEvents();
  QTest::keyClick(grid, Qt::Key_Menu);
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  f.Controls()->Panel()->close();
  QCoreApplication::processEvents();
  // None of these ways in sent a command.
  EXPECT_TRUE(f.provider->Commands().empty());

  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Plus);
  f.Settle();
  // Nothing was sent before, so the dimmer steps from 40 to 50.
  EXPECT_EQ(f.Last(), "dim set_level 50");
  grid->setCurrentIndex(f.page->Model()->index(f.page->Model()->RowOfID("temp"), 0));
  QTest::keyClick(grid, Qt::Key_Minus);
  f.Settle();
  // The thermostat steps down by its setpoint_step: 21 - 0.5.
  EXPECT_EQ(f.Last(), "temp set_setpoint 20.5");

  // The accessible names of the controls.
  ControlPanel* panel = f.Open("dim");
  auto* slider = In<QSlider>(panel, "levelSlider");
  EXPECT_FALSE(slider->accessibleName().isEmpty());
  // The description ends with the level's percent sign.
  EXPECT_TRUE(slider->accessibleDescription().endsWith(QStringLiteral("%")));
}

TEST(ControlPanel, TapsDoTheObviousThingAndNeverSwitchASetpoint) {
  Fixture f;
  f.Tap("dim");  // on at 40 → off
  f.Settle();
  EXPECT_EQ(f.Last(), "dim off");
  f.Tap("blinds");  // partly open → close
  f.Settle();
  EXPECT_EQ(f.Last(), "blinds close");
  const size_t sent = f.provider->Commands().size();
  f.Tap("temp");
  SettleBackground();
  // A thermostat tap sends nothing and opens its panel instead.
  EXPECT_EQ(f.provider->Commands().size(), sent);
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  EXPECT_EQ(f.Controls()->Panel()->device().ID, "temp");
}

TEST(ControlPanel, ALockAsksFirstNamingTheActionALampDoesNot) {
  Fixture f;
  f.Tap("light");
  // A plain light switches without a question.
  EXPECT_EQ(f.Controls()->Question(), nullptr);
  f.Settle();
  EXPECT_EQ(f.Last(), "light on");

  for (const char* lang : {"en", "it"}) {
    SCOPED_TRACE(lang);
    i18n::SetLanguage(lang);
    const bool en = std::string_view(lang) == "en";
    // Read from the store each pass, since the first pass flips the lock: status "on" asks to
    // unlock and sends "lock off".
    const bool locked = f.Held("lock").Status == "on";
    f.Tap("lock");
    components::ConfirmDialog* box = f.Controls()->Question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->question(), en ? (locked ? QStringLiteral("Unlock “Device lock”?")
                                            : QStringLiteral("Lock “Device lock”?"))
                                  : (locked ? QStringLiteral("Sbloccare “Device lock”?")
                                            : QStringLiteral("Bloccare “Device lock”?")));
    EXPECT_FALSE(box->asksPasscode());
    EXPECT_EQ(box->findChild<QLineEdit*>(), nullptr);
    f.Settle();
    // Settled before answering, the status is still as it was.
    EXPECT_EQ(f.Held("lock").Status, locked ? "on" : "off") << "nothing sent before the answer";
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    f.Settle();
    EXPECT_EQ(f.Last(), locked ? "lock off" : "lock on");
  }
  i18n::SetLanguage("en");

  // Cancel sends nothing.
  const size_t sent = f.provider->Commands().size();
  f.Tap("lock");
  ASSERT_NE(f.Controls()->Question(), nullptr);
  QTest::mouseClick(
      f.Controls()->Question()->findChild<QPushButton*>(QStringLiteral("confirmCancel")),
      Qt::LeftButton);
  f.Settle();
  EXPECT_EQ(f.provider->Commands().size(), sent);

  // Turned off in Settings, the lock switches at once.
  components::SetConfirmDangerous(false);
  f.Tap("lock");
  EXPECT_EQ(f.Controls()->Question(), nullptr);
  f.Settle();
  EXPECT_EQ(f.provider->Commands().size(), sent + 1);
  components::SetConfirmDangerous(true);
}

// A protected gate: one question, naming the action, with the passcode field in it; a wrong
// passcode keeps it open to try again.
TEST(ControlPanel, AProtectedDeviceAsksOnceWithThePasscodeAndARefusalMayBeRetried) {
  Fixture f;
  f.Tap("gate");
  components::ConfirmDialog* box = f.Controls()->Question();
  ASSERT_NE(box, nullptr);
  // The gate is "off", so the question is to open it.
  EXPECT_EQ(box->question(), QStringLiteral("Open “Device gate”?"));
  EXPECT_TRUE(box->asksPasscode());
  auto* code = box->findChild<QLineEdit*>(QStringLiteral("confirmPasscode"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->echoMode(), QLineEdit::Password);
  // The passcode is asked in the same box, not in a separate input dialog.
  EXPECT_EQ(f.Top<QInputDialog>("passcodeDialog"), nullptr) << "no second dialog";
  QTest::keyClicks(code, QStringLiteral("4321"));
  // Return in the passcode field confirms, like the OK button.
  QTest::keyClick(code, Qt::Key_Return);
  f.Settle();
  EXPECT_EQ(f.Last(), "gate on passcode=4321");
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Controls()->Question() == nullptr; }, 2000));

  // Unprotected devices are sent no passcode at all.
  f.Tap("light");
  f.Settle();
  EXPECT_EQ(f.Last(), "light on");

  // Every command now fails as a wrong passcode.
  f.provider->FailWith("codice di protezione errato", core::ErrorKind::WrongCode);
  const int calls = f.provider->Calls();
  f.Tap("gate");
  box = f.Controls()->Question();
  ASSERT_NE(box, nullptr);
  // The gate is now "on", so the question is to close it.
  EXPECT_EQ(box->question(), QStringLiteral("Close “Device gate”?"));
  code = box->findChild<QLineEdit*>(QStringLiteral("confirmPasscode"));
  QTest::keyClicks(code, QStringLiteral("0000"));
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
  f.Settle();
  // Waits until the refused command has come back before checking the box.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->busy(); }, 2000));
  // Still open, saying why, the field emptied for another try; no other box.
  EXPECT_TRUE(box->isVisible());
  auto* error = box->findChild<QLabel*>(QStringLiteral("confirmError"));
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().contains(QStringLiteral("passcode"), Qt::CaseInsensitive));
  EXPECT_TRUE(code->text().isEmpty());
  EXPECT_EQ(f.Top<QMessageBox>("commandFailedBox"), nullptr);
  EXPECT_EQ(f.provider->Calls(), calls + 1) << "one refused command, not retried";
  EXPECT_EQ(f.Held("gate").Status, "on");  // as before the refused command

  // Commands succeed again, and the same box takes the retry.
  f.provider->FailWith(std::nullopt);
  QTest::keyClicks(code, QStringLiteral("4321"));
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
  f.Settle();
  EXPECT_EQ(f.Last(), "gate off passcode=4321");
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Controls()->Question() == nullptr; }, 2000));
}

// A push button sends its one command and reads as pressed for a moment; a group switches.
TEST(ControlPanel, PushButtonsPressAndGroupsSwitch) {
  Fixture f;
  auto devices = Devices();
  devices.push_back(
      Dev("bell", "button", "off", {}, {{"switch_type", std::string("Push On Button")}}));
  devices.push_back(
      Dev("alloff", "button", "off", {}, {{"switch_type", std::string("Push Off Button")}}));
  devices.push_back(Dev("group", "group", "off"));
  f.provider->SetDevices(devices);
  f.h->Sync();
  f.Tap("bell");
  EXPECT_EQ(f.Held("bell").Status, "on") << "pressed at once";
  f.Settle();
  EXPECT_EQ(f.Last(), "bell on");
  EXPECT_EQ(f.Held("bell").Status, "off") << "at rest again";
  f.Tap("alloff");
  f.Settle();
  EXPECT_EQ(f.Last(), "alloff off");
  // A group toggles between on and off like a switch.
  f.Tap("group");
  f.Settle();
  EXPECT_EQ(f.Last(), "group on");
  f.Tap("group");
  f.Settle();
  EXPECT_EQ(f.Last(), "group off");
}

TEST(ControlPanel, ASelectorWithoutLevelNamesSaysSo) {
  Fixture f;
  auto devices = Devices();
  // devices[2] is the selector; without metadata it has no level names.
  devices[2].Metadata = nullptr;
  f.provider->SetDevices(devices);
  f.h->Sync();
  ControlPanel* panel = f.Open("mode");
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("selectorNone")), nullptr);
}

// Pictures for the README: each kind's panel over the demo devices, in both themes.
TEST(ControlPanel, Pictures) {
  auto demo = std::make_shared<mock::MockProvider>();
  // The page runs over the demo provider, whose ids the list below uses.
  Fixture f(demo);
  const std::pair<const char*, const char*> kinds[] = {
      {"dimmer", "l2"}, {"blinds", "a2"}, {"selector", "r1"}, {"setpoint", "c1"}, {"color", "l3"}};
  for (const char* theme : {"light", "dark"}) {
    // The theme is global, so it is put back to light after the loop.
    look::ApplyTheme(theme);
    for (const auto& [kind, id] : kinds) {
      ControlPanel* panel = f.Open(id);
      ASSERT_NE(panel, nullptr) << id;
      panel->adjustSize();
      QCoreApplication::processEvents();
      test::SaveScreenshot(panel, QStringLiteral("panel-%1-%2.png")
                                      .arg(QString::fromLatin1(kind), QString::fromLatin1(theme)));
      panel->close();
      QCoreApplication::processEvents();
    }
  }
  look::ApplyTheme("light");
}

// Pictures for the README: the recorded devices of a real server on the Dashboard, and the one
// question before a protected gate opens, in both themes (docs/screenshots/).
TEST(ControlPanel, RecordedDashboardPictures) {
  std::string allBody = test::FakeDomoticz::Fixture("getdevices-all.json");
  std::string lowBody = test::FakeDomoticz::Fixture("getdevices-rid-battery-low.json");
  auto all = domoticz::DecodeDeviceList(allBody);
  ASSERT_TRUE(all);
  auto low = domoticz::DecodeDeviceList(lowBody);
  ASSERT_TRUE(low && !low->empty());
  // The low battery of the recorded sensor, in place of its full one.
  for (Device& d : *all)
    if (d.ID == (*low)[0].ID) d = (*low)[0];
  auto provider = std::make_shared<test::FakeProvider>(*all);
  Fixture f(provider);
  f.h->window.resize(1300, 720);
  f.page->Content()->resize(1300, 720);
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    QCoreApplication::processEvents();
    test::SaveScreenshot(
        f.page->Content(),
        QStringLiteral("dashboard-recorded-%1.png").arg(QString::fromLatin1(theme)));
  }
  // Devices().back() is the protected gate.
  provider->SetDevices({Devices().back()});
  f.h->Sync();
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    f.Tap("gate");
    components::ConfirmDialog* box = f.Controls()->Question();
    ASSERT_NE(box, nullptr);
    box->adjustSize();
    QCoreApplication::processEvents();
    test::SaveScreenshot(box,
                         QStringLiteral("dialog-confirm-%1.png").arg(QString::fromLatin1(theme)));
    // Rejecting closes the question without sending anything.
    box->reject();
    QCoreApplication::processEvents();
  }
  look::ApplyTheme("light");
}
