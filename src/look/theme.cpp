/*
 * Holds the light and dark colour tables and an atomic pointer to the one in force, which
 * ThemeColor reads from any thread. ApplyTheme stores the setting and chooses a table, asking the
 * platform for any setting other than light or dark. It then installs Velmo's style and the
 * palette built by PaletteFor, and raises the theme generation so caches drawn in old colours
 * start over. The setting and the test probe share a mutex; the table pointer and the installed
 * flag are atomics. A watcher on the application re-applies the stored setting after platform
 * theme changes, but only while the setting follows the platform.
 */
#include "look/theme.h"

#include "look/style.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace velmo::look {

namespace {

ThemeTable makeLight() {
  ThemeTable t;
  t.variant = ThemeVariant::Light;
  t.background = QColor(0xf2, 0xf3, 0xf5);
  t.button = QColor(0xff, 0xff, 0xff);
  t.disabledButton = QColor(0xe6, 0xe7, 0xe9);
  t.disabled = QColor(0xa0, 0xa4, 0xa8);
  t.foreground = QColor(0x1d, 0x1f, 0x23);
  t.placeholder = QColor(0x6b, 0x70, 0x78);
  t.primary = QColor(0x1a, 0x73, 0xe8);
  t.onPrimary = QColor(0xff, 0xff, 0xff);
  t.selection = QColor(0x1a, 0x73, 0xe8, 0x40);
  t.hover = QColor(0x00, 0x00, 0x00, 0x0f);
  t.focus = QColor(0x1a, 0x73, 0xe8, 0x80);
  t.pressed = QColor(0x00, 0x00, 0x00, 0x1f);
  t.shadow = QColor(0x00, 0x00, 0x00, 0x33);
  t.separator = QColor(0xda, 0xdc, 0xe0);
  t.inputBackground = QColor(0xff, 0xff, 0xff);
  t.inputBorder = QColor(0xc4, 0xc7, 0xcc);
  t.menuBackground = QColor(0xff, 0xff, 0xff);
  t.overlayBackground = QColor(0xff, 0xff, 0xff);
  t.headerBackground = QColor(0xe8, 0xea, 0xed);
  t.scrollBar = QColor(0x00, 0x00, 0x00, 0x59);
  t.hyperlink = QColor(0x1a, 0x73, 0xe8);
  t.error = QColor(0xd3, 0x2f, 0x2f);
  t.warning = QColor(0xef, 0x6c, 0x00);
  t.success = QColor(0x2e, 0x7d, 0x32);
  return t;
}

ThemeTable makeDark() {
  ThemeTable t;
  t.variant = ThemeVariant::Dark;
  t.background = QColor(0x18, 0x19, 0x1b);
  t.button = QColor(0x2a, 0x2c, 0x30);
  t.disabledButton = QColor(0x23, 0x24, 0x27);
  t.disabled = QColor(0x5f, 0x63, 0x68);
  t.foreground = QColor(0xe8, 0xea, 0xed);
  t.placeholder = QColor(0x9a, 0xa0, 0xa6);
  t.primary = QColor(0x3b, 0x82, 0xf6);
  t.onPrimary = QColor(0xff, 0xff, 0xff);
  t.selection = QColor(0x3b, 0x82, 0xf6, 0x59);
  t.hover = QColor(0xff, 0xff, 0xff, 0x12);
  t.focus = QColor(0x3b, 0x82, 0xf6, 0x99);
  t.pressed = QColor(0xff, 0xff, 0xff, 0x24);
  t.shadow = QColor(0x00, 0x00, 0x00, 0x99);
  t.separator = QColor(0x3a, 0x3c, 0x40);
  t.inputBackground = QColor(0x21, 0x22, 0x26);
  t.inputBorder = QColor(0x4a, 0x4d, 0x52);
  t.menuBackground = QColor(0x23, 0x24, 0x28);
  t.overlayBackground = QColor(0x23, 0x24, 0x28);
  t.headerBackground = QColor(0x20, 0x21, 0x24);
  t.scrollBar = QColor(0xff, 0xff, 0xff, 0x4d);
  t.hyperlink = QColor(0x8a, 0xb4, 0xf8);
  t.error = QColor(0xef, 0x53, 0x50);
  t.warning = QColor(0xff, 0xa7, 0x26);
  t.success = QColor(0x66, 0xbb, 0x6a);
  return t;
}

// Null until the first ApplyTheme, when CurrentTheme reads the light table; afterwards it only
// ever points at one of the two static tables.
std::atomic<const ThemeTable*> gCurrent{nullptr};
// Our palette and style are installed in the running application.
std::atomic<bool> gInstalled{false};

// Guards gSetting and gProbe together.
std::mutex gSettingMu;
std::string gSetting;
std::function<bool()> gProbe;

struct NamedColor {
  std::string_view name;
  ColorName color;
};

// One entry per ColorName, in enum order, for lookups by the snake case names.
constexpr NamedColor kColorNames[] = {
    {"background", ColorName::Background},
    {"button", ColorName::Button},
    {"disabled_button", ColorName::DisabledButton},
    {"disabled", ColorName::Disabled},
    {"foreground", ColorName::Foreground},
    {"placeholder", ColorName::Placeholder},
    {"primary", ColorName::Primary},
    {"on_primary", ColorName::OnPrimary},
    {"selection", ColorName::Selection},
    {"hover", ColorName::Hover},
    {"focus", ColorName::Focus},
    {"pressed", ColorName::Pressed},
    {"shadow", ColorName::Shadow},
    {"separator", ColorName::Separator},
    {"input_background", ColorName::InputBackground},
    {"input_border", ColorName::InputBorder},
    {"menu_background", ColorName::MenuBackground},
    {"overlay_background", ColorName::OverlayBackground},
    {"header_background", ColorName::HeaderBackground},
    {"scroll_bar", ColorName::ScrollBar},
    {"hyperlink", ColorName::Hyperlink},
    {"error", ColorName::Error},
    {"warning", ColorName::Warning},
    {"success", ColorName::Success},
};

// An opaque colour: `c` laid over `base`, for palette roles that must not be translucent.
QColor over(const QColor& c, const QColor& base) {
  // With alpha 0x40 (about 0.25), each channel is a quarter of `c` plus three quarters of `base`;
  // the result is fully opaque.
  const double a = c.alphaF();
  return QColor::fromRgbF(static_cast<float>(c.redF() * a + base.redF() * (1 - a)),
                          static_cast<float>(c.greenF() * a + base.greenF() * (1 - a)),
                          static_cast<float>(c.blueF() * a + base.blueF() * (1 - a)));
}

bool isDarkWindow(const QPalette& p) {
  // The same threshold as the style uses, for judging the platform's own palette.
  return p.color(QPalette::Window).lightness() < 128;
}

// Re-reads the platform's preference when it changes while the setting follows the platform.
// Theme-change events reach every window and widget; one queued re-apply serves them all.
class PlatformThemeWatcher final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A theme change reaches every widget as its own event; pending_ lets only the first queue a
    // re-apply, and the zero timer runs it after the current events are handled.
    if (event->type() == QEvent::ThemeChange && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        const std::string setting = CurrentThemeSetting();
        // A fixed light or dark setting ignores platform changes.
        if (setting != kThemeLight && setting != kThemeDark) ApplyTheme(setting);
      });
    }
    // The event is never consumed, so every widget still receives it.
    return QObject::eventFilter(watched, event);
  }

 private:
  bool pending_ = false;
};

void watchPlatformTheme() {
  static QPointer<PlatformThemeWatcher> watcher;
  // Only one watcher is installed; the QPointer lets a new one be made if the old one is destroyed
  // along with its application.
  if (watcher || !qApp) return;
  watcher = new PlatformThemeWatcher(qApp);
  qApp->installEventFilter(watcher);
}

}  // namespace

QColor ThemeTable::Color(ColorName name) const {
  switch (name) {
    case ColorName::Background:
      return background;
    case ColorName::Button:
      return button;
    case ColorName::DisabledButton:
      return disabledButton;
    case ColorName::Disabled:
      return disabled;
    case ColorName::Foreground:
      return foreground;
    case ColorName::Placeholder:
      return placeholder;
    case ColorName::Primary:
      return primary;
    case ColorName::OnPrimary:
      return onPrimary;
    case ColorName::Selection:
      return selection;
    case ColorName::Hover:
      return hover;
    case ColorName::Focus:
      return focus;
    case ColorName::Pressed:
      return pressed;
    case ColorName::Shadow:
      return shadow;
    case ColorName::Separator:
      return separator;
    case ColorName::InputBackground:
      return inputBackground;
    case ColorName::InputBorder:
      return inputBorder;
    case ColorName::MenuBackground:
      return menuBackground;
    case ColorName::OverlayBackground:
      return overlayBackground;
    case ColorName::HeaderBackground:
      return headerBackground;
    case ColorName::ScrollBar:
      return scrollBar;
    case ColorName::Hyperlink:
      return hyperlink;
    case ColorName::Error:
      return error;
    case ColorName::Warning:
      return warning;
    case ColorName::Success:
      return success;
  }
  // Reached only for a value outside the enum.
  return foreground;
}

const ThemeTable& LightTheme() {
  static const ThemeTable t = makeLight();
  return t;
}

const ThemeTable& DarkTheme() {
  static const ThemeTable t = makeDark();
  return t;
}

const ThemeTable& CurrentTheme() {
  const ThemeTable* t = gCurrent.load(std::memory_order_acquire);
  // Lock-free, so paint code on any thread can read the table.
  return t ? *t : LightTheme();
}

QColor ThemeColor(ColorName name) {
  return CurrentTheme().Color(name);
}

QColor ThemeColor(std::string_view name) {
  for (const auto& n : kColorNames) {
    // A linear, case-sensitive scan; "Primary" is unknown and gives the foreground colour.
    if (n.name == name) return ThemeColor(n.color);
  }
  return ThemeColor(ColorName::Foreground);
}

bool IsDarkTheme() {
  return CurrentTheme().variant == ThemeVariant::Dark;
}

QPalette PaletteFor(const ThemeTable& t) {
  const bool dark = t.variant == ThemeVariant::Dark;
  QPalette p;
  // The translucent selection is flattened onto the input background, because it is used below as
  // an opaque palette role.
  const QColor selection = over(t.selection, t.inputBackground);
  const QColor altBase = dark ? t.inputBackground.lighter(112) : QColor(0xf7, 0xf8, 0xfa);
  // The bevel roles that Fusion shades frames, tabs and sliders with.
  const QColor light = dark ? QColor(0x3a, 0x3c, 0x40) : QColor(0xff, 0xff, 0xff);
  const QColor midlight = dark ? QColor(0x30, 0x32, 0x36) : QColor(0xe9, 0xea, 0xec);
  const QColor mid = dark ? QColor(0x26, 0x28, 0x2b) : QColor(0xc4, 0xc7, 0xcc);
  const QColor darkRole = dark ? QColor(0x11, 0x12, 0x14) : QColor(0x9a, 0xa0, 0xa6);
  const QColor shadow = dark ? QColor(0x00, 0x00, 0x00) : QColor(0x5f, 0x63, 0x68);

  // Every group gets every role; the Disabled group swaps text and buttons to the disabled colours
  // and shows the base as the window background.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, t.background);
    p.setColor(group, QPalette::WindowText, off ? t.disabled : t.foreground);
    p.setColor(group, QPalette::Base, off ? t.background : t.inputBackground);
    p.setColor(group, QPalette::AlternateBase, altBase);
    p.setColor(group, QPalette::ToolTipBase, t.menuBackground);
    p.setColor(group, QPalette::ToolTipText, t.foreground);
    p.setColor(group, QPalette::PlaceholderText, off ? t.disabled : t.placeholder);
    p.setColor(group, QPalette::Text, off ? t.disabled : t.foreground);
    p.setColor(group, QPalette::Button, off ? t.disabledButton : t.button);
    p.setColor(group, QPalette::ButtonText, off ? t.disabled : t.foreground);
    p.setColor(group, QPalette::BrightText, t.error);
    p.setColor(group, QPalette::Light, light);
    p.setColor(group, QPalette::Midlight, midlight);
    p.setColor(group, QPalette::Mid, mid);
    p.setColor(group, QPalette::Dark, darkRole);
    p.setColor(group, QPalette::Shadow, shadow);
    // A disabled selection shows as a disabled button fill rather than in the accent.
    p.setColor(group, QPalette::Highlight, off ? t.disabledButton : t.primary);
    p.setColor(group, QPalette::HighlightedText, off ? t.disabled : t.onPrimary);
    p.setColor(group, QPalette::Link, t.hyperlink);
    p.setColor(group, QPalette::LinkVisited, t.hyperlink.darker(120));
  }
  // Selected text in an unfocused window keeps a quieter highlight.
  p.setColor(QPalette::Inactive, QPalette::Highlight, selection);
  // These two lines run after the loop, so they override the Inactive values it set.
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, t.foreground);
  return p;
}

bool PlatformPrefersDark() {
  // The probe is copied under the lock and called outside it, so a probe that itself reads the
  // setting cannot deadlock on the mutex.
  std::function<bool()> probe;
  {
    std::lock_guard lock(gSettingMu);
    probe = gProbe;
  }
  if (probe) return probe();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // Any other scheme (unknown) falls through to the palette test.
  switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
      return true;
    case Qt::ColorScheme::Light:
      return false;
    default:
      break;
  }
#endif
  // Without an application there is no palette to judge, so the answer is light.
  if (!qApp) return false;
  // Qt 6.4 has no colour-scheme query: drop our palette for a moment so that the application
  // palette falls back to the platform's, and judge that one by its window lightness.
  QApplication::setPalette(QPalette());
  // The platform palette stays installed after this; the caller must install its own again, as
  // ApplyTheme does whenever it follows the platform.
  return isDarkWindow(QApplication::palette());
}

void SetPlatformDarkProbe(std::function<bool()> probe) {
  std::lock_guard lock(gSettingMu);
  // An empty function tests false in PlatformPrefersDark, which then uses the real checks.
  gProbe = std::move(probe);
}

std::string CurrentThemeSetting() {
  std::lock_guard lock(gSettingMu);
  return gSetting;
}

void ApplyTheme(std::string_view setting) {
  {
    std::lock_guard lock(gSettingMu);
    // Stored before anything else, so the watcher's re-apply and CurrentThemeSetting see the new
    // text.
    gSetting = std::string(setting);
  }
  const ThemeTable* table;
  // Any text other than the exact two, including "" and "Dark", follows the platform.
  const bool followsPlatform = setting != kThemeDark && setting != kThemeLight;
  if (setting == kThemeDark) {
    table = &DarkTheme();
  } else if (setting == kThemeLight) {
    table = &LightTheme();
  } else {
    table = PlatformPrefersDark() ? &DarkTheme() : &LightTheme();
  }
  // The same colours again (a Save that kept the theme): the icons and cards stay as drawn. The
  // platform probe may have dropped our palette on the way, so that one is installed again.
  const bool unchanged = gInstalled.load(std::memory_order_acquire) &&
                         table == gCurrent.load(std::memory_order_acquire);
  // For example, saving "dark" twice returns here, leaving the palette and the generation as they
  // were.
  if (unchanged && !followsPlatform) return;
  if (qApp) {
    // The style is replaced only when it is not Velmo's; setStyle takes ownership of the new one.
    if (!IsVelmoStyle(QApplication::style())) QApplication::setStyle(NewStyle());
    watchPlatformTheme();
  }
  // The table is stored before the palette, so anything that reacts to the palette change and
  // reads ThemeColor gets the new colours.
  gCurrent.store(table, std::memory_order_release);
  if (qApp) {
    QApplication::setPalette(PaletteFor(*table));
    // Set only when the palette really reached an application, so the shortcut above needs a live
    // one.
    gInstalled.store(true, std::memory_order_release);
  }
  // Re-applying "system" with the same result reinstalls the palette but keeps the caches, since
  // the generation does not move.
  if (!unchanged) NotifyThemeChanged();
}

namespace {
std::atomic<uint64_t> gGeneration{0};
}  // namespace

void NotifyThemeChanged() {
  // Relaxed order is enough: readers only compare the counter with the value they last saw.
  gGeneration.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ThemeGeneration() {
  return gGeneration.load(std::memory_order_relaxed);
}

}  // namespace velmo::look
