// Operating devices from a page: the control panel of each kind, its secondary ways in, the
// keyboard, rollback on failure, and the questions asked before dangerous or protected commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "backend/mock/mock_provider.h"
#include "components/card_grid.h"
#include "components/control_panel.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "models/device_control.h"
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
  const Device& Held(const std::string& id) const { return *h->store.find(id); }
  ControlPanel* Open(const std::string& id) {
    Controls()->OpenPanel(id);
    return Controls()->Panel();
  }
  void Tap(const std::string& id) {
    page->Grid()->Activate(page->Model()->index(page->Model()->RowOfID(id), 0),
                           components::CardZone::Body);
  }
  // Waits until every command has been sent and read back.
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->store.Pending(); }, 5000));
    SettleBackground();
  }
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
  template <class W>
  W* Top(const char* name) const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<W*>(w);
    }
    return h->window.findChild<W*>(QLatin1String(name));
  }
};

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
  EXPECT_TRUE(In<QPushButton>(f.Controls()->Panel(), "selectorLevel2")->isChecked());
}

TEST(ControlPanel, ADragSendsAFewCommandsAndAlwaysTheLastValue) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  auto* slider = In<QSlider>(panel, "levelSlider");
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
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 90);
}

TEST(ControlPanel, SetpointInputIsHeldToTheDevicesRange) {
  Fixture f;
  ControlPanel* panel = f.Open("temp");
  auto* spin = In<QDoubleSpinBox>(panel, "setpointSpin");
  EXPECT_EQ(spin->minimum(), 5.0);
  EXPECT_EQ(spin->maximum(), 30.0);
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, QStringLiteral("45"));
  QTest::keyClick(spin, Qt::Key_Return);
  f.Settle();
  // Typed past the maximum: the field stops at 30, and only a value in range is sent.
  for (const DeviceCommand& c : f.provider->Commands()) {
    ASSERT_TRUE(core::CheckCommand(c, &f.Held("temp"))) << core::ValueText(c.Value);
  }
  EXPECT_LE(spin->value(), 30.0);
  // The top of the range: "+" sends nothing more.
  f.Held("temp");
  const size_t before = f.provider->Commands().size();
  spin->setValue(30.0);
  f.Settle();
  QTest::qWait(ControlPanel::kSendIntervalMs);
  QTest::mouseClick(In<QPushButton>(panel, "setpointUp"), Qt::LeftButton);
  f.Settle();
  EXPECT_LE(f.provider->Commands().size(), before + 1);
  EXPECT_EQ(core::SetpointOf(f.Held("temp")), 30.0);
}

TEST(ControlPanel, AFailedCommandRollsTheCardBackWithAMessage) {
  Fixture f;
  ControlPanel* panel = f.Open("dim");
  f.provider->FailWith("domoticz ha risposto con ERR");
  QTest::keyClick(In<QSlider>(panel, "levelSlider"), Qt::Key_End);
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 100);  // at once
  f.Settle();
  EXPECT_EQ(core::LevelOf(f.Held("dim")), 40);  // put back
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
  EXPECT_TRUE(f.provider->Commands().empty());

  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Plus);
  f.Settle();
  EXPECT_EQ(f.Last(), "dim set_level 50");
  grid->setCurrentIndex(f.page->Model()->index(f.page->Model()->RowOfID("temp"), 0));
  QTest::keyClick(grid, Qt::Key_Minus);
  f.Settle();
  EXPECT_EQ(f.Last(), "temp set_setpoint 20.5");

  // The accessible names of the controls.
  ControlPanel* panel = f.Open("dim");
  auto* slider = In<QSlider>(panel, "levelSlider");
  EXPECT_FALSE(slider->accessibleName().isEmpty());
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
  EXPECT_EQ(f.provider->Commands().size(), sent);
  ASSERT_NE(f.Controls()->Panel(), nullptr);
  EXPECT_EQ(f.Controls()->Panel()->device().ID, "temp");
}

TEST(ControlPanel, ALockAsksFirstALampDoesNot) {
  Fixture f;
  f.Tap("light");
  EXPECT_EQ(f.Top<QMessageBox>("confirmBox"), nullptr);
  f.Settle();
  EXPECT_EQ(f.Last(), "light on");

  f.Tap("lock");
  auto* box = f.Top<QMessageBox>("confirmBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(f.Last(), "light on") << "nothing sent before the answer";
  EXPECT_EQ(f.Held("lock").Status, "on");
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
  f.Settle();
  EXPECT_EQ(f.Last(), "lock off");

  // Turned off in Settings, the lock switches at once.
  components::SetConfirmDangerous(false);
  f.Tap("lock");
  EXPECT_EQ(f.Top<QMessageBox>("confirmBox"), nullptr);
  f.Settle();
  EXPECT_EQ(f.Last(), "lock on");
  components::SetConfirmDangerous(true);
}

TEST(ControlPanel, AProtectedDeviceAsksForThePasscodeAndAWrongOneIsSaidPlainly) {
  Fixture f;
  components::SetConfirmDangerous(false);
  f.Tap("gate");
  auto* ask = f.Top<QInputDialog>("passcodeDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->textEchoMode(), QLineEdit::Password);
  ask->setTextValue(QStringLiteral("4321"));
  ask->accept();
  f.Settle();
  EXPECT_EQ(f.Last(), "gate on passcode=4321");

  // Unprotected devices are sent no passcode at all.
  f.Tap("light");
  f.Settle();
  EXPECT_EQ(f.Last(), "light on");

  f.provider->FailWith("codice di protezione errato", core::ErrorKind::WrongCode);
  const int calls = f.provider->Calls();
  f.Tap("gate");
  ask = f.Top<QInputDialog>("passcodeDialog");
  ASSERT_NE(ask, nullptr);
  ask->setTextValue(QStringLiteral("0000"));
  ask->accept();
  f.Settle();
  auto* said = f.Top<QMessageBox>("commandFailedBox");
  ASSERT_NE(said, nullptr);
  EXPECT_TRUE(said->text().contains(QStringLiteral("passcode"), Qt::CaseInsensitive) ||
              said->text().contains(QStringLiteral("codice"), Qt::CaseInsensitive));
  EXPECT_EQ(f.provider->Calls(), calls + 1) << "one refused command, not retried";
  EXPECT_EQ(f.Held("gate").Status, "on");  // as before the refused command
  said->close();
  components::SetConfirmDangerous(true);
}

TEST(ControlPanel, ASelectorWithoutLevelNamesSaysSo) {
  Fixture f;
  auto devices = Devices();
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
  Fixture f(demo);
  const std::pair<const char*, const char*> kinds[] = {
      {"dimmer", "l2"}, {"blinds", "a2"}, {"selector", "r1"}, {"setpoint", "c1"}, {"color", "l3"}};
  for (const char* theme : {"light", "dark"}) {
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
