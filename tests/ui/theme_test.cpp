#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <atomic>

#include "components/icons.h"
#include "ui/theme.h"

using namespace velmo;

namespace {

// Plays the operating system's appearance through the platform probe.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetPlatformDarkProbe([this] { return platformDark.load(); });
  }
  void TearDown() override {
    ui::SetPlatformDarkProbe({});
    ui::ApplyTheme("light");
  }

  static QColor windowColor() { return QApplication::palette().color(QPalette::Window); }

  // The operating system switches appearance: Qt tells every window with a ThemeChange event.
  void platformSwitches(bool dark, QWidget* window) {
    platformDark = dark;
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window, &change);
    settle();  // the queued re-apply
    settle();  // the palette change reaching the widgets
  }

  static void settle() { QCoreApplication::processEvents(); }

  std::atomic<bool> platformDark{false};
};

}  // namespace

TEST_F(ThemeTest, SettingsPickTheVariant) {
  struct Case {
    const char* setting;
    bool platformDark;
    const ui::ThemeTable* want;
  };
  const Case cases[] = {
      {"dark", false, &ui::DarkTheme()},  {"light", true, &ui::LightTheme()},
      {"system", true, &ui::DarkTheme()}, {"system", false, &ui::LightTheme()},
      {"", true, &ui::DarkTheme()},       {"Dark", false, &ui::LightTheme()},
      {"Light", true, &ui::DarkTheme()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\" platform dark " +
                 (c.platformDark ? "yes" : "no"));
    platformDark = c.platformDark;
    ui::ApplyTheme(c.setting);
    EXPECT_EQ(&ui::CurrentTheme(), c.want);
    EXPECT_EQ(windowColor(), c.want->background);
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), c.want->button);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), c.want->placeholder);
    EXPECT_EQ(ui::IsDarkTheme(), c.want == &ui::DarkTheme());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
  }
}

TEST_F(ThemeTest, NamedColoursComeFromTheThemeInForce) {
  ui::ApplyTheme("dark");
  EXPECT_EQ(ui::ThemeColor("primary"), ui::DarkTheme().primary);
  EXPECT_EQ(ui::ThemeColor("input_background"), ui::DarkTheme().inputBackground);
  EXPECT_EQ(ui::ThemeColor("no such colour"), ui::DarkTheme().foreground);
  ui::ApplyTheme("light");
  EXPECT_EQ(ui::ThemeColor(ui::ColorName::Shadow), ui::LightTheme().shadow);
  EXPECT_EQ(ui::ThemeColor("error"), ui::LightTheme().error);
}

TEST_F(ThemeTest, SystemFollowsThePlatformSwitchAndForcedSettingsDoNot) {
  QLabel window(QStringLiteral("Velmo"));
  window.show();

  ui::ApplyTheme("system");
  EXPECT_EQ(windowColor(), ui::LightTheme().background);
  platformSwitches(true, &window);
  EXPECT_EQ(windowColor(), ui::DarkTheme().background);
  EXPECT_EQ(window.palette().color(QPalette::WindowText), ui::DarkTheme().foreground);

  ui::ApplyTheme("dark");
  platformSwitches(false, &window);
  EXPECT_EQ(windowColor(), ui::DarkTheme().background);
  EXPECT_EQ(ui::CurrentThemeSetting(), "dark");
}

TEST_F(ThemeTest, SwitchingAtRunTimeRedrawsWidgetsAndDropsCachedIcons) {
  ui::ApplyTheme("dark");
  QLabel label(QStringLiteral("Soggiorno"));
  label.show();
  settle();
  ASSERT_EQ(label.palette().color(QPalette::Window), ui::DarkTheme().background);
  const uint64_t gen = components::ThemeGeneration();
  const auto icon = components::ColoredIcon("light_on", ui::ThemeColor(ui::ColorName::Placeholder));

  ui::ApplyTheme("light");
  settle();
  EXPECT_EQ(label.palette().color(QPalette::Window), ui::LightTheme().background);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), ui::LightTheme().foreground);
  EXPECT_EQ(components::ThemeGeneration(), gen + 1);
  EXPECT_EQ(components::IconCacheSize(), 0u);
  EXPECT_NE(components::ColoredIcon("light_on", ui::DarkTheme().placeholder), icon);
}

// Without a probe the platform's own palette decides; either way our palette is installed.
TEST_F(ThemeTest, SystemWithTheRealPlatformInstallsOneOfOurPalettes) {
  ui::SetPlatformDarkProbe({});
  ui::ApplyTheme("system");
  const QColor window = windowColor();
  EXPECT_TRUE(window == ui::LightTheme().background || window == ui::DarkTheme().background);
  EXPECT_EQ(window, ui::CurrentTheme().background);
}
