/*
 * Exercises the theme code by replacing the platform dark-mode probe with an atomic flag that the
 * fixture controls, so each test can pretend the operating system is light or dark. A test picks a
 * setting with ApplyTheme. It then checks the installed application palette, the named colours,
 * the theme generation counter and the coloured-icon cache against the light and dark tables. A
 * platform switch is simulated by sending a ThemeChange event and pumping the event loop twice.
 * TearDown removes the probe and returns to the light theme, so every test starts from the same
 * state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <atomic>

#include "look/accent.h"
#include "look/contrast.h"
#include "look/device_icons.h"
#include "look/icon_cache.h"
#include "look/importance.h"
#include "look/style.h"
#include "look/theme.h"

using namespace velmo;

namespace {

// Plays the operating system's appearance through the platform probe.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe is consulted on each theme decision, and the lambda reads the atomic, so tests can
    // flip platformDark between calls without reinstalling it.
    look::SetPlatformDarkProbe([this] { return platformDark.load(); });
  }
  void TearDown() override {
    // An empty probe gives the decision back to the platform; the installed lambda captures this
    // fixture and must not outlive it.
    look::SetPlatformDarkProbe({});
    look::ApplyTheme("light");
  }

  static QColor windowColor() { return QApplication::palette().color(QPalette::Window); }

  // The operating system switches appearance: Qt tells every window with a ThemeChange event.
  void platformSwitches(bool dark, QWidget* window) {
    // Set before the event so that the re-apply triggered by ThemeChange already sees the new
    // platform answer.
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
    const look::ThemeTable* want;
  };
  // Only lowercase "dark" and "light" force a variant; "system", an empty setting and the
  // capitalised spellings all follow the probe, e.g. "Dark" on a light platform yields the light
  // table.
  const Case cases[] = {
      {"dark", false, &look::DarkTheme()},  {"light", true, &look::LightTheme()},
      {"system", true, &look::DarkTheme()}, {"system", false, &look::LightTheme()},
      {"", true, &look::DarkTheme()},       {"Dark", false, &look::LightTheme()},
      {"Light", true, &look::DarkTheme()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\" platform dark " +
                 (c.platformDark ? "yes" : "no"));
    // Set before ApplyTheme, since the probe is read while applying.
    platformDark = c.platformDark;
    look::ApplyTheme(c.setting);
    // Compared by address: CurrentTheme must return one of the two static tables itself.
    EXPECT_EQ(&look::CurrentTheme(), c.want);
    EXPECT_EQ(windowColor(), c.want->background);
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), c.want->button);
    EXPECT_EQ(QApplication::palette().color(QPalette::PlaceholderText), c.want->placeholder);
    EXPECT_EQ(look::IsDarkTheme(), c.want == &look::DarkTheme());
    EXPECT_TRUE(look::IsVelmoStyle(QApplication::style()));
  }
}

TEST_F(ThemeTest, NamedColoursComeFromTheThemeInForce) {
  look::ApplyTheme("dark");
  EXPECT_EQ(look::ThemeColor("primary"), look::DarkTheme().primary);
  EXPECT_EQ(look::ThemeColor("input_background"), look::DarkTheme().inputBackground);
  // An unknown name falls back to the foreground colour instead of failing.
  EXPECT_EQ(look::ThemeColor("no such colour"), look::DarkTheme().foreground);
  look::ApplyTheme("light");
  EXPECT_EQ(look::ThemeColor(look::ColorName::Shadow), look::LightTheme().shadow);
  EXPECT_EQ(look::ThemeColor("error"), look::LightTheme().error);
}

TEST_F(ThemeTest, SystemFollowsThePlatformSwitchAndForcedSettingsDoNot) {
  QLabel window(QStringLiteral("Velmo"));
  window.show();

  look::ApplyTheme("system");
  EXPECT_EQ(windowColor(), look::LightTheme().background);
  platformSwitches(true, &window);
  EXPECT_EQ(windowColor(), look::DarkTheme().background);
  EXPECT_EQ(window.palette().color(QPalette::WindowText), look::DarkTheme().foreground);

  // A forced setting ignores the next platform switch: the window stays dark and the stored
  // setting stays "dark".
  look::ApplyTheme("dark");
  platformSwitches(false, &window);
  EXPECT_EQ(windowColor(), look::DarkTheme().background);
  EXPECT_EQ(look::CurrentThemeSetting(), "dark");
}

TEST_F(ThemeTest, SwitchingAtRunTimeRedrawsWidgetsAndDropsCachedIcons) {
  look::ApplyTheme("dark");
  QLabel label(QStringLiteral("Soggiorno"));
  label.show();
  settle();
  ASSERT_EQ(label.palette().color(QPalette::Window), look::DarkTheme().background);
  // Taken before the switch, so the test can check that a real change bumps the generation by
  // exactly one and empties the icon cache.
  const uint64_t gen = look::ThemeGeneration();
  const auto icon = look::ColoredIcon("light_on", look::ThemeColor(look::ColorName::Placeholder));

  look::ApplyTheme("light");
  settle();
  EXPECT_EQ(label.palette().color(QPalette::Window), look::LightTheme().background);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), look::LightTheme().foreground);
  EXPECT_EQ(look::ThemeGeneration(), gen + 1);
  EXPECT_EQ(look::IconCacheSize(), 0u);
  // The same name and colour as before now give a different icon, which shows that the cached one
  // was dropped and not reused.
  EXPECT_NE(look::ColoredIcon("light_on", look::DarkTheme().placeholder), icon);
}

TEST_F(ThemeTest, TheSameColoursAgainKeepTheIconsAndCards) {
  for (const char* setting : {"light", "dark", "system"}) {
    SCOPED_TRACE(setting);
    look::ApplyTheme(setting);
    const auto icon = look::ColoredIcon("light_on", look::ThemeColor(look::ColorName::Placeholder));
    const uint64_t gen = look::ThemeGeneration();
    // Applying the same setting again must leave the generation unchanged and return the cached
    // icon, so nothing is redrawn.
    look::ApplyTheme(setting);
    EXPECT_EQ(look::ThemeGeneration(), gen);
    EXPECT_EQ(look::ColoredIcon("light_on", look::ThemeColor(look::ColorName::Placeholder)), icon);
    EXPECT_EQ(windowColor(), look::CurrentTheme().background);
  }
  // "system" on a light platform is the light theme: switching between the two redraws nothing.
  platformDark = false;
  look::ApplyTheme("light");
  const uint64_t gen = look::ThemeGeneration();
  // The generation follows the resulting colours, not the setting text: light to system on a light
  // platform keeps it, while dark afterwards bumps it once.
  look::ApplyTheme("system");
  EXPECT_EQ(look::ThemeGeneration(), gen);
  EXPECT_EQ(look::CurrentThemeSetting(), "system");
  look::ApplyTheme("dark");
  EXPECT_EQ(look::ThemeGeneration(), gen + 1);
}

TEST_F(ThemeTest, FilledButtonsTakeWhiteTextWhereverItReads) {
  struct Case {
    const char* theme;
    look::Importance importance;
    QColor fill;
    bool white;
  };
  // White text is expected only where it reads well enough, e.g. the light warning fill and the
  // dark primary fill take dark text; every chosen text colour must reach a contrast ratio of 4.5
  // on its fill.
  const Case cases[] = {
      {"light", look::Importance::High, look::LightTheme().primary, true},
      {"light", look::Importance::Danger, look::LightTheme().error, true},
      {"light", look::Importance::Success, look::LightTheme().success, true},
      {"light", look::Importance::Warning, look::LightTheme().warning, false},
      {"dark", look::Importance::High, look::DarkTheme().primary, false},
      {"dark", look::Importance::Warning, look::DarkTheme().warning, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + " " + c.fill.name().toStdString());
    look::ApplyTheme(c.theme);
    const QColor text = look::ImportanceTextColor(c.importance);
    EXPECT_EQ(text == QColor(Qt::white), c.white);
    EXPECT_GE(look::ContrastRatio(text, c.fill), 4.5);
  }
}

// Without a probe the platform's own palette decides; either way our palette is installed.
TEST_F(ThemeTest, SystemWithTheRealPlatformInstallsOneOfOurPalettes) {
  // Clearing the probe lets the real platform decide, so the test accepts either table but
  // requires the installed window colour to match CurrentTheme.
  look::SetPlatformDarkProbe({});
  look::ApplyTheme("system");
  const QColor window = windowColor();
  EXPECT_TRUE(window == look::LightTheme().background || window == look::DarkTheme().background);
  EXPECT_EQ(window, look::CurrentTheme().background);
}

// What the keyboard is on, and what a check box is, read on the dark window: a ring of the focus
// colour round a focused slider's handle, and a check box's square drawn well apart from the
// window behind it.
TEST_F(ThemeTest, DarkFocusAndCheckBoxesAreVisible) {
  look::ApplyTheme("dark");
  QWidget w;
  auto* slider = new QSlider(Qt::Horizontal, &w);
  slider->setRange(0, 10);
  slider->setValue(5);
  slider->setGeometry(10, 10, 200, 30);
  auto* box = new QCheckBox(QStringLiteral("x"), &w);
  box->setGeometry(10, 50, 200, 30);
  w.resize(240, 100);
  w.show();
  w.activateWindow();
  // Focus drawing needs an active window, so the test waits for activation before focusing the
  // slider.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  slider->setFocus();
  ASSERT_TRUE(slider->hasFocus());
  const QImage shot = w.grab().toImage();
  const QColor ring = look::ThemeColor(look::ColorName::Hyperlink);
  int ringPixels = 0;
  // Counts pixels in the slider's 200 by 30 area whose summed RGB distance to the focus colour is
  // under 40; more than 20 such pixels counts as a visible ring.
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 210; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
              std::abs(c.blue() - ring.blue()) <
          40) {
        ++ringPixels;
      }
    }
  }
  EXPECT_GT(ringPixels, 20);

  QStyleOptionButton option;
  option.initFrom(box);
  // The indicator rectangle is in the box's own coordinates; translating it by the box's position
  // maps it onto the grabbed parent image.
  const QRect square = box->style()
                           ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                           .translated(box->pos());
  double best = 0;
  // Scans the indicator's top edge for the pixel with the highest contrast against the window
  // background; a ratio of at least 3.0 means the square's border stands apart from the window.
  for (int x = square.left(); x <= square.right(); ++x) {
    best = std::max(best, look::ContrastRatio(shot.pixelColor(x, square.top()),
                                              look::CurrentTheme().background));
  }
  EXPECT_GE(best, 3.0) << "the check box's edge is lost on the window";
  look::ApplyTheme("light");
}
