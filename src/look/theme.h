// The application's look: Qt's Fusion style with our own light and dark palettes, and the one
// table of named colours and sizes that every widget reads (widgets never carry colour literals).
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmo::look {

// The appearance settings a user can pick; any other text behaves like "system".
inline constexpr std::string_view kThemeSystem = "system";
inline constexpr std::string_view kThemeLight = "light";
inline constexpr std::string_view kThemeDark = "dark";

enum class ThemeVariant { Dark = 0, Light = 1 };

// Named colours of the theme.
enum class ColorName {
  Background,         // window background
  Button,             // filled buttons; also the device card fill
  DisabledButton,     // filled buttons that cannot be pressed
  Disabled,           // text and icons of disabled widgets
  Foreground,         // ordinary text and monochrome icons
  Placeholder,        // placeholder and secondary text
  Primary,            // high-importance buttons, the active provider, links
  OnPrimary,          // text drawn on the primary colour
  Selection,          // selected text and items (translucent primary)
  Hover,              // hover tint over buttons and list rows
  Focus,              // focus ring
  Pressed,            // tint of a pressed button
  Shadow,             // outlines and shadows (device card outline)
  Separator,          // thin lines between sections
  InputBackground,    // text entries, lists
  InputBorder,        // outline of text entries
  MenuBackground,     // menus, pop-ups, the sidebar panel
  OverlayBackground,  // dialogs
  HeaderBackground,   // header and footer bars
  ScrollBar,          // scroll bar handle
  Hyperlink,          // links in rich text
  Error,              // danger importance, error texts
  Warning,            // warning importance
  Success,            // success importance
};

// One theme variant: its colours and sizes (device-independent units).
struct ThemeTable {
  ThemeVariant variant = ThemeVariant::Light;
  QColor background, button, disabledButton, disabled, foreground, placeholder, primary, onPrimary,
      selection, hover, focus, pressed, shadow, separator, inputBackground, inputBorder,
      menuBackground, overlayBackground, headerBackground, scrollBar, hyperlink, error, warning,
      success;
  int padding = 6;           // the theme padding between and around widgets
  int innerPadding = 8;      // inside buttons and entries
  int selectionRadius = 4;   // corners of selection and highlight rectangles
  int inputRadius = 5;       // corners of entries and buttons
  int cornerRadius = 8;      // corners of cards and panels
  int textSize = 14;         // body text
  int captionTextSize = 11;  // small print
  int subHeadingTextSize = 18;
  int headingTextSize = 24;
  int iconInlineSize = 20;  // icons inside buttons and rows
  int lineSpacing = 4;

  QColor Color(ColorName name) const;
};

// The built-in tables of both variants.
const ThemeTable& LightTheme();
const ThemeTable& DarkTheme();

// The table in force (the light one before the first ApplyTheme). Safe from any thread.
const ThemeTable& CurrentTheme();
QColor ThemeColor(ColorName name);
// Colour by its lower snake case name ("primary", "placeholder", "input_background", ...);
// an unknown name gives the foreground colour.
QColor ThemeColor(std::string_view name);
bool IsDarkTheme();

// The Qt palette built from a table.
QPalette PaletteFor(const ThemeTable& table);

// Installs the theme for an appearance setting ("dark", "light", anything else = follow the
// platform), with the Fusion style, then calls NotifyThemeChanged so that what was drawn in the
// old colours goes.
// Compared exactly: "Dark" follows the platform. UI thread only, with a QApplication alive.
void ApplyTheme(std::string_view setting);
// The setting last given to ApplyTheme (empty before the first call).
std::string CurrentThemeSetting();

// Raises the theme generation: caches of things drawn in the theme's colours (icons, cards)
// compare it and start over. Called after a theme is in force.
void NotifyThemeChanged();
// Starts at 0 and grows by one on every NotifyThemeChanged. Safe from any thread.
uint64_t ThemeGeneration();

// Whether the platform asks for a dark appearance. On Qt 6.4 the real probe judges the
// platform palette, which it reaches by resetting the application palette: UI thread only, and
// followed by installing a palette (as ApplyTheme does). Tests replace the probe to play the
// operating system switching; an empty function restores the real one.
bool PlatformPrefersDark();
void SetPlatformDarkProbe(std::function<bool()> probe);

}  // namespace velmo::look
