/*
 * Holds the built-in icon drawings, assembles them into named 24 x 24 SVG templates, and turns a
 * device's type, status or server image name into an icon name and an accent colour. A request
 * goes from DeviceIconName or DeviceIconNameResolved to a name, then through IconTemplate to its
 * template. ColoredIcon then fills in the colour and caches the IconResource, and Image or Pixmap
 * renders it. Templates are built once on first use and kept for the program's life. The recolour
 * cache is shared by all threads under one shared mutex; NotifyThemeChanged bumps the generation
 * counter and empties it, so icons are rebuilt in the new colours.
 */
#include "look/icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <shared_mutex>
#include <unordered_map>

#include "look/theme.h"

namespace velmo::look {

namespace {

// ---------------------------------------------------------------------------------------------
// The drawings. Every one sits on the 24 x 24 box inside a group that strokes in the icon colour
// with 1.8-unit round lines; "$F" marks an element that is filled instead of stroked.
// ---------------------------------------------------------------------------------------------

constexpr std::string_view kBulb =
    R"(<path d="M9.2 16.2V15.1C9.2 14.2 8.2 13.6 7.4 12.86A6 6 0 1 1 16.6 12.86C15.8 13.6 14.8 14.2 14.8 15.1V16.2Z"/>)"
    R"(<path d="M9.4 18.9H14.6M10.6 21.3H13.4"/>)";

// The kBulb outline is drawn twice: first as a fill at 0.3 opacity, then stroked, followed by the
// two kBulb lines. The lit bulb is therefore the unlit one tinted inside.
constexpr std::string_view kLightOn =
    R"(<path $F opacity="0.3" d="M9.2 16.2V15.1C9.2 14.2 8.2 13.6 7.4 12.86A6 6 0 1 1 16.6 12.86C15.8 13.6 14.8 14.2 14.8 15.1V16.2Z"/>)"
    R"(<path d="M9.2 16.2V15.1C9.2 14.2 8.2 13.6 7.4 12.86A6 6 0 1 1 16.6 12.86C15.8 13.6 14.8 14.2 14.8 15.1V16.2Z"/>)"
    R"(<path d="M9.4 18.9H14.6M10.6 21.3H13.4"/>)";

// A single line with a 2-unit stroke; makeDrawings appends it to kBulb for light_off and
// dimmer_off.
constexpr std::string_view kLightOff = R"(<path stroke-width="2" d="M3 3L21 21"/>)";

// A stroked circle of radius 8.6 about (12, 12) and a filled path whose arc runs from y 3.4 to
// 20.6 on that same circle, so the fill sits within the ring. Both dimmer and dimmer_on use it.
constexpr std::string_view kDimmer =
    R"(<circle cx="12" cy="12" r="8.6"/><path $F d="M12 3.4A8.6 8.6 0 0 0 12 20.6Z"/>)";

// A 0.3-opacity filled copy of the rounded rectangle lies under its outline, with the filled knob
// at cx 16. kSwitchOff has no tint and puts the knob at cx 8.
constexpr std::string_view kSwitchOn =
    R"(<rect $F opacity="0.3" x="2.5" y="6.5" width="19" height="11" rx="5.5"/>)"
    R"(<rect x="2.5" y="6.5" width="19" height="11" rx="5.5"/><circle $F cx="16" cy="12" r="3.2"/>)";

constexpr std::string_view kSwitchOff =
    R"(<rect x="2.5" y="6.5" width="19" height="11" rx="5.5"/><circle $F cx="8" cy="12" r="3.2"/>)";

// A window with its blind raised (two slats and the pull cord) or lowered (all slats).
constexpr std::string_view kShutterOpen =
    R"(<path d="M2.5 3.5H21.5M4 3.5V20.5H20V3.5"/>)"
    R"(<rect $F x="6.2" y="6" width="11.6" height="2.3" rx="0.7"/>)"
    R"(<rect $F x="6.2" y="9.4" width="11.6" height="2.3" rx="0.7"/>)"
    R"(<path d="M15.5 11.7V15.5"/><circle $F cx="15.5" cy="16.8" r="1.3"/>)";

// Keeps the kShutterOpen frame and first two slats and adds two more at the same 3.4-unit spacing
// (y 6, 9.4, 12.8, 16.2), without the cord.
constexpr std::string_view kShutterClosed =
    R"(<path d="M2.5 3.5H21.5M4 3.5V20.5H20V3.5"/>)"
    R"(<rect $F x="6.2" y="6" width="11.6" height="2.3" rx="0.7"/>)"
    R"(<rect $F x="6.2" y="9.4" width="11.6" height="2.3" rx="0.7"/>)"
    R"(<rect $F x="6.2" y="12.8" width="11.6" height="2.3" rx="0.7"/>)"
    R"(<rect $F x="6.2" y="16.2" width="11.6" height="2.3" rx="0.7"/>)";

// Shared by the door and door-sensor drawings; only the knob circle added in makeDrawings tells
// them apart.
constexpr std::string_view kDoorFrame =
    R"(<path d="M3.5 21H20.5M6 21V4A1 1 0 0 1 7 3H17A1 1 0 0 1 18 4V21"/>)";
// A 0.3-opacity fill placed before kDoorFrame in the open variants, so the frame strokes paint
// over it.
constexpr std::string_view kDoorPanel = R"(<path $F opacity="0.3" d="M6 3L13.5 5V21H6Z"/>)";

// Body and keyhole shared by lock_closed and lock_open; makeDrawings adds the shackle path, which
// differs between them.
constexpr std::string_view kLockBody =
    R"(<rect x="4.8" y="10.5" width="14.4" height="10.5" rx="2"/>)"
    R"(<circle $F cx="12" cy="15" r="1.5"/><path d="M12 15V17.6"/>)";

// Two filled bars with a 9-unit gap, the right one at 0.45 opacity, and a dashed line between
// them. kContactClosed moves the bars to x 6.8 and 12.7, a 1.4-unit gap, with no dash.
constexpr std::string_view kContactOpen =
    R"(<rect $F x="3" y="5" width="4.5" height="14" rx="1.2"/>)"
    R"(<rect $F opacity="0.45" x="16.5" y="5" width="4.5" height="14" rx="1.2"/>)"
    R"(<path opacity="0.6" stroke-dasharray="1.6 2.2" d="M9.6 12H14.6"/>)";

constexpr std::string_view kContactClosed =
    R"(<rect $F x="6.8" y="5" width="4.5" height="14" rx="1.2"/>)"
    R"(<rect $F opacity="0.45" x="12.7" y="5" width="4.5" height="14" rx="1.2"/>)";

// kMotionOff repeats these three elements at 0.35 opacity, so the off state is a faded copy.
constexpr std::string_view kMotion =
    R"(<circle $F cx="12" cy="12" r="2.1"/>)"
    R"(<path d="M15.5 8.5A5 5 0 0 1 15.5 15.5M8.5 8.5A5 5 0 0 0 8.5 15.5"/>)"
    R"(<path d="M18.4 5.6A9 9 0 0 1 18.4 18.4M5.6 5.6A9 9 0 0 0 5.6 18.4"/>)";

constexpr std::string_view kMotionOff =
    R"(<circle $F opacity="0.35" cx="12" cy="12" r="2.1"/>)"
    R"(<path opacity="0.35" d="M15.5 8.5A5 5 0 0 1 15.5 15.5M8.5 8.5A5 5 0 0 0 8.5 15.5"/>)"
    R"(<path opacity="0.35" d="M18.4 5.6A9 9 0 0 1 18.4 18.4M5.6 5.6A9 9 0 0 0 5.6 18.4"/>)";

// Used alone for media_off and tv; media_on adds the filled kPlay triangle over it.
constexpr std::string_view kMonitor =
    R"(<rect x="2.5" y="4" width="19" height="13" rx="2"/><path d="M12 17V20.5M8 20.5H16"/>)";
constexpr std::string_view kPlay = R"(<path $F d="M10.2 7.9L15.2 10.5L10.2 13.1Z"/>)";

// Four curved blades turning around an open hub.
constexpr std::string_view kFan =
    R"svg(<path $F d="M12 9.9C11.1 7.7 11.2 5 13 3.6C14.7 2.3 17 3.5 16.4 5.8C15.9 7.7 14.1 9.2 12 9.9Z"/>)svg"
    R"svg(<path $F transform="rotate(90 12 12)" d="M12 9.9C11.1 7.7 11.2 5 13 3.6C14.7 2.3 17 3.5 16.4 5.8C15.9 7.7 14.1 9.2 12 9.9Z"/>)svg"
    R"svg(<path $F transform="rotate(180 12 12)" d="M12 9.9C11.1 7.7 11.2 5 13 3.6C14.7 2.3 17 3.5 16.4 5.8C15.9 7.7 14.1 9.2 12 9.9Z"/>)svg"
    R"svg(<path $F transform="rotate(270 12 12)" d="M12 9.9C11.1 7.7 11.2 5 13 3.6C14.7 2.3 17 3.5 16.4 5.8C15.9 7.7 14.1 9.2 12 9.9Z"/>)svg"
    R"(<circle cx="12" cy="12" r="2.1"/>)";

// One stroked path, then the same path rotated by 60 and by 120 degrees about the centre. The
// R"svg(...)svg" delimiters are needed because `rotate(60 12 12)"` contains `)"`, which would end
// a plain R"(...)" literal.
constexpr std::string_view kSnowflake =
    R"(<path d="M12 2.8V21.2M9.6 4.6L12 7L14.4 4.6M9.6 19.4L12 17L14.4 19.4"/>)"
    R"svg(<path transform="rotate(60 12 12)" d="M12 2.8V21.2M9.6 4.6L12 7L14.4 4.6M9.6 19.4L12 17L14.4 19.4"/>)svg"
    R"svg(<path transform="rotate(120 12 12)" d="M12 2.8V21.2M9.6 4.6L12 7L14.4 4.6M9.6 19.4L12 17L14.4 19.4"/>)svg";
// Appended after kSnowflake only for cooling; ac and freeze use the bare snowflake.
constexpr std::string_view kCoolingCentre = R"(<circle $F cx="12" cy="12" r="2"/>)";

// Used alike by thermostat, temp and heating.
constexpr std::string_view kThermometer =
    R"(<path d="M9 13.6V5A2 2 0 0 1 13 5V13.6A4 4 0 1 1 9 13.6Z"/>)"
    R"(<circle $F cx="11" cy="17" r="1.9"/><path d="M11 16V9"/>)"
    R"(<path d="M16 6H18M16 9.5H18M16 13H18"/>)";

// Bare path data rather than an element. drop() wraps it filled for humidifier, or as an outline
// with an inner arc for humidity and water.
constexpr std::string_view kDropPath =
    "M12 3C12 3 5.8 9.8 5.8 14.3A6.2 6.2 0 0 0 18.2 14.3C18.2 9.8 12 3 12 3Z";
// The smaller shape that rain and flood start from before their own lines are appended.
constexpr std::string_view kSmallDropPath =
    "M12 2.8C12 2.8 7.6 7.6 7.6 10.6A4.4 4.4 0 0 0 16.4 10.6C16.4 7.6 12 2.8 12 2.8Z";

// A stroked circle of radius 9 with a filled triangle inside.
constexpr std::string_view kScene =
    R"(<circle cx="12" cy="12" r="9"/><path $F d="M10 8.3L15.6 12L10 15.7Z"/>)";

constexpr std::string_view kGroup =
    R"(<rect $F x="3.5" y="3.5" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="9.7" y="3.5" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="15.9" y="3.5" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="3.5" y="9.7" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="9.7" y="9.7" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="15.9" y="9.7" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="3.5" y="15.9" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="9.7" y="15.9" width="4.6" height="4.6" rx="1"/>)"
    R"(<rect $F x="15.9" y="15.9" width="4.6" height="4.6" rx="1"/>)";

// One closed polygon for the outline plus a stroked circle of radius 3; the automation icon uses
// it.
constexpr std::string_view kGear =
    R"(<path d="M10.26 5.01L10.68 2.59L13.32 2.59L13.74 5.01L15.71 5.83L17.72 4.41L19.59 6.28L18.17 8.29L18.99 10.26L21.41 10.68L21.41 13.32L18.99 13.74L18.17 15.71L19.59 17.72L17.72 19.59L15.71 18.17L13.74 18.99L13.32 21.41L10.68 21.41L10.26 18.99L8.29 18.17L6.28 19.59L4.41 17.72L5.83 15.71L5.01 13.74L2.59 13.32L2.59 10.68L5.01 10.26L5.83 8.29L4.41 6.28L6.28 4.41L8.29 5.83Z"/>)"
    R"(<circle cx="12" cy="12" r="3"/>)";

constexpr std::string_view kSelector =
    R"(<path d="M10 6H20M10 12H20M10 18H20"/>)"
    R"(<circle cx="5.5" cy="6" r="1.6"/><circle $F cx="5.5" cy="12" r="2.1"/><circle cx="5.5" cy="18" r="1.6"/>)";

// The ring's stroke-width 2 overrides the group's 1.8.
constexpr std::string_view kButton =
    R"(<circle stroke-width="2" cx="12" cy="12" r="8.6"/><circle $F cx="12" cy="12" r="4.6"/>)";

constexpr std::string_view kCamera =
    R"(<rect x="2.5" y="6.5" width="13" height="11" rx="2"/><path d="M15.5 10.5L21.5 7V17L15.5 13.5"/>)";

// Eight short strokes shared by solar, drawn with the filled kSunDisc, and lux, drawn with the
// stroked kSunRing.
constexpr std::string_view kRays =
    R"(<path d="M18.3 12H20.8M16.45 16.45L18.22 18.22M12 18.3V20.8M7.55 16.45L5.78 18.22M5.7 12H3.2M7.55 7.55L5.78 5.78M12 5.7V3.2M16.45 7.55L18.22 5.78"/>)";
constexpr std::string_view kSunDisc = R"(<circle $F cx="12" cy="12" r="4.2"/>)";
constexpr std::string_view kSunRing = R"(<circle cx="12" cy="12" r="3.8"/>)";
// The "UV" text is filled through "$F", so how it looks depends on the sans-serif font the SVG
// renderer finds.
constexpr std::string_view kUV =
    R"(<path d="M20 12H22M17.66 17.66L19.07 19.07M12 20V22M6.34 17.66L4.93 19.07M4 12H2M6.34 6.34L4.93 4.93M12 4V2M17.66 6.34L19.07 4.93"/>)"
    R"(<text $F x="12" y="14.5" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="7">UV</text>)";

// One stroked outline and four filled circles of radius 1.4; hue and rgb share it.
constexpr std::string_view kPalette =
    R"(<path d="M12 3C6.9 3 3 6.9 3 11.8C3 16.9 7.1 21 12 21C13.2 21 13.9 20.3 13.9 19.3C13.9 18.3 13.1 17.8 13.1 16.8C13.1 15.8 13.9 15 14.9 15H17C19.3 15 21 13.2 21 10.9C21 6.5 17 3 12 3Z"/>)"
    R"(<circle $F cx="7.6" cy="11.6" r="1.4"/><circle $F cx="9.6" cy="7.4" r="1.4"/>)"
    R"(<circle $F cx="14.4" cy="7.2" r="1.4"/><circle $F cx="17.5" cy="10.6" r="1.4"/>)";

constexpr std::string_view kWind = R"(<path d="M3 8H11.2A2.5 2.5 0 1 0 8.7 5.5"/>)"
                                   R"(<path d="M3 12H17.8A2.8 2.8 0 1 0 15 9.2"/>)"
                                   R"(<path d="M3 16H12.5A2.5 2.5 0 1 1 10 18.5"/>)";

// A dial with its scale and needle.
constexpr std::string_view kBarometer =
    R"(<circle cx="12" cy="12" r="9"/>)"
    R"(<path d="M12 5.4V6.9M7.3 7.3L8.3 8.3M16.7 7.3L15.7 8.3M5.4 12H6.9M17.1 12H18.6"/>)"
    R"(<path d="M12 13L15.4 8.8"/><circle $F cx="12" cy="13" r="1.6"/><path d="M9.5 17.2H14.5"/>)";

// The sun sending its rays down onto the ground.
constexpr std::string_view kRadiation =
    R"(<circle $F cx="12" cy="6.2" r="3"/>)"
    R"(<path d="M12 1.6V1.8M5.8 6.2H6.4M17.6 6.2H18.2M7.7 2.5L8.1 2.9M16.3 2.5L15.9 2.9"/>)"
    R"(<path d="M7.2 11.5L5.6 16.6M12 11.5V16.6M16.8 11.5L18.4 16.6"/>)"
    R"(<path d="M4.4 15L5.6 16.6L7.1 15.5M10.5 15.2L12 16.6L13.5 15.2M16.9 15.5L18.4 16.6L19.6 15"/>)"
    R"(<path d="M3 20.4H21"/>)";

// Half a sun sinking below the horizon.
constexpr std::string_view kDusk =
    R"(<path d="M2.8 17.5H21.2M7 17.5A5 5 0 0 1 17 17.5"/>)"
    R"(<path d="M12 7.8V10M5.4 10.9L6.9 12.4M18.6 10.9L17.1 12.4M2.8 14.6H4.4M19.6 14.6H21.2"/>)"
    R"(<path d="M9 20.8H15"/>)";

// A compass: its ring, the north half of the needle filled.
constexpr std::string_view kCompass =
    R"(<circle cx="12" cy="12" r="9.2"/>)"
    R"(<path $F d="M12 4.8L14.6 12H9.4Z"/><path d="M9.4 12L12 19.2L14.6 12"/>)"
    R"(<path d="M12 1.8V2.8M21.2 12H22.2M1.8 12H2.8"/>)";

// A bathroom scale: the platform and its dial.
constexpr std::string_view kScale =
    R"(<rect x="3.5" y="3.5" width="17" height="17" rx="3.5"/>)"
    R"(<path d="M7.6 10A4.6 4.6 0 0 1 16.4 10Z"/><path d="M12 10L13.4 7.4"/>)";

// A span with arrows between two end marks.
constexpr std::string_view kDistance =
    R"(<path d="M2.8 6.5V17.5M21.2 6.5V17.5M5.5 12H18.5"/>)"
    R"(<path d="M8.3 9.2L5.5 12L8.3 14.8M15.7 9.2L18.5 12L15.7 14.8"/>)";

// Moving air carrying specks.
constexpr std::string_view kAir =
    R"(<path d="M3 9.5H13.2A2.6 2.6 0 1 0 10.6 6.9"/><path d="M3 13.5H17.6A2.8 2.8 0 1 1 14.8 16.3"/>)"
    R"(<circle $F cx="6" cy="18.2" r="1.2"/><circle $F cx="9.8" cy="19.8" r="1.2"/>)"
    R"(<circle $F cx="19" cy="6.4" r="1.2"/>)";

constexpr std::string_view kClock =
    R"(<circle cx="12" cy="12" r="9"/><path d="M12 7V12L15.3 14"/>)";

// An outline, a stroked circle of radius 3 and a filled one of radius 1.2; used for visibility.
constexpr std::string_view kEye =
    R"(<path d="M2.5 12C4.8 7.6 8.2 5.5 12 5.5C15.8 5.5 19.2 7.6 21.5 12C19.2 16.4 15.8 18.5 12 18.5C8.2 18.5 4.8 16.4 2.5 12Z"/>)"
    R"(<circle cx="12" cy="12" r="3"/><circle $F cx="12" cy="12" r="1.2"/>)";

// The frame's stroke-width 1.5 is thinner than the group's 1.8; inside it sit 3 x 3 filled dots at
// 3.3-unit steps.
constexpr std::string_view kKeypad =
    R"(<rect stroke-width="1.5" x="4.5" y="2.5" width="15" height="19" rx="2.5"/>)"
    R"(<circle $F cx="8.7" cy="6.8" r="1.25"/><circle $F cx="12" cy="6.8" r="1.25"/><circle $F cx="15.3" cy="6.8" r="1.25"/>)"
    R"(<circle $F cx="8.7" cy="10.3" r="1.25"/><circle $F cx="12" cy="10.3" r="1.25"/><circle $F cx="15.3" cy="10.3" r="1.25"/>)"
    R"(<circle $F cx="8.7" cy="13.8" r="1.25"/><circle $F cx="12" cy="13.8" r="1.25"/><circle $F cx="15.3" cy="13.8" r="1.25"/>)"
    R"(<path d="M9.5 17.8H14.5"/>)";

// Both paths override the stroke to 2 units. kPowerToggle is the same form drawn smaller: arc
// radius 6.2 against 8, and the line starts at y 4.5 instead of 3.
constexpr std::string_view kPower =
    R"(<path stroke-width="2" d="M12 3V11.5"/><path stroke-width="2" d="M17.14 6.37A8 8 0 1 1 6.86 6.37"/>)";
constexpr std::string_view kPowerToggle =
    R"(<path stroke-width="2" d="M12 4.5V11.5"/><path stroke-width="2" d="M15.7 7.7A6.2 6.2 0 1 1 8.3 7.7"/>)";

// Path data only. drop() makes it a filled element with a 1.2-unit stroke for energy and watt, and
// an outline for voltage.
constexpr std::string_view kBoltPath = "M13.5 2.5L5 13.5H11L10 21.5L19 10.5H13Z";

// With fill-rule evenodd, the second and third subpaths lie inside the disc and are cut out of it
// rather than filled over it.
constexpr std::string_view kInfoFilled =
    R"(<path $F fill-rule="evenodd" d="M12 2.5A9.5 9.5 0 1 0 12 21.5A9.5 9.5 0 1 0 12 2.5Z)"
    R"(M12 6.2A1.35 1.35 0 1 0 12 8.9A1.35 1.35 0 1 0 12 6.2ZM10.85 10.6H13.15V17.2H10.85Z"/>)";

// A rounded square, an inner ring and two filled dots at x 9.6 and 14.4.
constexpr std::string_view kOutlet =
    R"(<rect x="3" y="3" width="18" height="18" rx="4.5"/><circle cx="12" cy="12" r="5.6"/>)"
    R"(<circle $F cx="9.6" cy="12" r="1.25"/><circle $F cx="14.4" cy="12" r="1.25"/>)";

// Used alone for smoke; doorbell appends kBellTop.
constexpr std::string_view kBell =
    R"(<path d="M12 4C8.9 4 6.6 6.4 6.6 9.5V13.8L4.8 17H19.2L17.4 13.8V9.5C17.4 6.4 15.1 4 12 4Z"/>)"
    R"(<path d="M10 19.8A2.1 2.1 0 0 0 14 19.8"/>)";
// A filled dot at 0.6 opacity placed at the top of the drawing.
constexpr std::string_view kBellTop = R"(<circle $F opacity="0.6" cx="12" cy="2.7" r="1.5"/>)";

// Evenodd again, so the inner subpath is cut out of the outer one as a hole. kGas and kFireplace
// reuse the outer path data, scaled by transforms.
constexpr std::string_view kFire =
    R"(<path $F fill-rule="evenodd" d="M12 21.5C8.4 21.5 5.5 18.8 5.5 15.2C5.5 11.6 8.3 9.6 9.1 6C10.7 7.2 11.5 8.9 11.3 10.6C13.3 9.2 14.1 5.9 13.2 2.5C17.1 4.9 18.5 10 18.5 15.2C18.5 18.8 15.6 21.5 12 21.5Z)"
    R"(M12 19.6C10.5 19.6 9.4 18.5 9.4 17.1C9.4 15.5 10.6 14.7 11.1 13C12.8 14.1 14.6 15.4 14.6 17.1C14.6 18.5 13.5 19.6 12 19.6Z"/>)";

// The outline of the fire flame at two thirds of its size (the stroke widened to match), on a
// burner stem and base.
constexpr std::string_view kGas =
    R"svg(<path stroke-width="2.7" transform="translate(12 2.6) scale(0.667) translate(-12 -2.5)" d="M12 21.5C8.4 21.5 5.5 18.8 5.5 15.2C5.5 11.6 8.3 9.6 9.1 6C10.7 7.2 11.5 8.9 11.3 10.6C13.3 9.2 14.1 5.9 13.2 2.5C17.1 4.9 18.5 10 18.5 15.2C18.5 18.8 15.6 21.5 12 21.5Z"/>)svg"
    R"(<path d="M12 15.3V18.3M6.5 20.8H17.5"/>)";

// A stroked outline and one stroke through it. kIrrigation draws a similar outline shifted and
// smaller, and adds a 0.7-opacity filled shape.
constexpr std::string_view kLeaf =
    R"(<path d="M4.5 19.5C4.5 10.5 9.8 4.6 20 4C19.5 14.2 13.6 19.5 4.5 19.5Z"/><path d="M4.5 19.5L13 11"/>)";
constexpr std::string_view kIrrigation =
    R"(<path d="M3 17C3 9.6 7.5 4.6 16 4C15.6 12.5 10.6 17 3 17Z"/><path d="M3 17L10 10"/>)"
    R"(<path $F opacity="0.7" d="M18 13.2C18 13.2 15.4 16 15.4 17.8A2.6 2.6 0 0 0 20.6 17.8C20.6 16 18 13.2 18 13.2Z"/>)";

// A stroked arch, a filled base rectangle and five short strokes.
constexpr std::string_view kSiren =
    R"(<path d="M7.5 17.5V13.5A4.5 4.5 0 0 1 16.5 13.5V17.5"/><rect $F x="5" y="17.5" width="14" height="3.5" rx="1"/>)"
    R"(<path d="M12 3V5.2M5.3 5.8L6.8 7.3M18.7 5.8L17.2 7.3M2.8 12H4.8M19.2 12H21.2"/>)";

constexpr std::string_view kPhone =
    R"(<path d="M5.2 3.5H8.3L9.9 7.8L7.8 9.2A11 11 0 0 0 14.8 16.2L16.2 14.1L20.5 15.7V18.8A2 2 0 0 1 18.5 20.8A16.5 16.5 0 0 1 3.2 5.5A2 2 0 0 1 5.2 3.5Z"/>)";

constexpr std::string_view kLaptop =
    R"(<rect x="4.5" y="4.5" width="15" height="11" rx="1.5"/><path d="M2.5 18.2H21.5L20.6 19.6H3.4Z"/>)";

constexpr std::string_view kComputer =
    R"(<rect x="2.5" y="3.5" width="19" height="13" rx="2"/><path d="M2.5 13.2H21.5M10 16.5L9.5 20.5M14 16.5L14.5 20.5M7.5 20.5H16.5"/>)";

// A rounded case, a large stroked circle and a small filled one above it.
constexpr std::string_view kSpeaker =
    R"(<rect x="5" y="2.5" width="14" height="19" rx="2.2"/><circle cx="12" cy="14.5" r="3.8"/>)"
    R"(<circle $F cx="12" cy="7" r="1.5"/>)";

// The circle of radius 0.9 is the only filled element among the stroked parts.
constexpr std::string_view kPrinter =
    R"(<path d="M6.5 9V3.5H17.5V9"/><path d="M6.5 17H4.5A1.5 1.5 0 0 1 3 15.5V10.5A1.5 1.5 0 0 1 4.5 9H19.5A1.5 1.5 0 0 1 21 10.5V15.5A1.5 1.5 0 0 1 19.5 17H17.5"/>)"
    R"(<rect x="6.5" y="14" width="11" height="6.5" rx="0.8"/><circle $F cx="17.6" cy="11.8" r="0.9"/>)";

// A rounded square with three vertical bars of heights 4.5, 10 and 7.
constexpr std::string_view kCounter =
    R"(<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M8 17V12.5M12 17V7M16 17V10"/>)";

// A ring with a filled letter, which, like kUV, depends on the renderer's sans-serif font.
constexpr std::string_view kAmpere =
    R"(<circle cx="12" cy="12" r="9.2"/>)"
    R"(<text $F x="12" y="15.3" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="9">A</text>)";

constexpr std::string_view kHarddisk =
    R"(<path d="M3 12.5L6.5 4.5H17.5L21 12.5"/><rect x="3" y="12.5" width="18" height="7" rx="2"/>)"
    R"(<circle $F cx="17" cy="16" r="1.1"/><path d="M6.5 16H11"/>)";

// A hearth: the fire's flame, small, above a log bar.
constexpr std::string_view kFireplace =
    R"(<rect x="3" y="3" width="18" height="18" rx="2"/>)"
    R"svg(<path $F transform="translate(12 7.4) scale(0.44) translate(-12 -2.5)" d="M12 21.5C8.4 21.5 5.5 18.8 5.5 15.2C5.5 11.6 8.3 9.6 9.1 6C10.7 7.2 11.5 8.9 11.3 10.6C13.3 9.2 14.1 5.9 13.2 2.5C17.1 4.9 18.5 10 18.5 15.2C18.5 18.8 15.6 21.5 12 21.5Z"/>)svg"
    R"(<path d="M7 18H17"/>)";

// A rounded box, one stroked circle and three equal lines.
constexpr std::string_view kAmplifier =
    R"(<rect x="2.5" y="5.5" width="19" height="13" rx="2.5"/><circle cx="8.2" cy="12" r="3"/>)"
    R"(<path d="M14 9H18.5M14 12H18.5M14 15H18.5"/>)";

// A stroked diagonal with two circles of radius 2.5; percentage and the hardware image name use
// it.
constexpr std::string_view kPercent =
    R"(<path d="M18.5 5.5L5.5 18.5"/><circle cx="7" cy="7" r="2.5"/><circle cx="17" cy="17" r="2.5"/>)";

// Outline, stroked bar and filled dot; alert and error share it.
constexpr std::string_view kAlert =
    R"(<path d="M10.27 4.2A2 2 0 0 1 13.73 4.2L21.6 17.9A2 2 0 0 1 19.87 20.9H4.13A2 2 0 0 1 2.4 17.9Z"/>)"
    R"(<path d="M12 9.2V13.8"/><circle $F cx="12" cy="17.2" r="1.15"/>)";

// Three stroked parts, all drawn as open paths.
constexpr std::string_view kHistory =
    R"(<path d="M4.7 7.6A8.5 8.5 0 1 1 3.5 12"/><path d="M3.8 3.9V7.9H7.8"/><path d="M12 7.5V12L15 14"/>)";

// The trailing space in the first piece separates 2.87 from 9.93 once the two literals are joined;
// without it the coordinates would run together.
constexpr std::string_view kStarPath =
    "M12 3.3L14.53 9.42L21.13 9.93L16.09 14.23L17.64 20.67L12 17.2L6.36 20.67L7.91 14.23L2.87 "
    "9.93L9.47 9.42Z";

// One named template body: `name` views a string literal, and `body` holds the elements with their
// "$F" markers still in.
struct Drawing {
  std::string_view name;
  std::string body;
};

// drop(kBoltPath, "$F") gives `<path $F d="M13.5 ..."/>`. With no attrs the element gets a double
// space before d, which XML accepts.
std::string drop(std::string_view d, std::string_view attrs = {}) {
  return "<path " + std::string(attrs) + " d=\"" + std::string(d) + "\"/>";
}

// Parts are joined in order, and SVG paints later elements over earlier ones, so fills meant as
// backgrounds must come first.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts)
    s += p;
  return s;
}

// Each entry pairs a name with its own copy of a body, and several names share one body (light_off
// and dimmer_off, sensor and info). The list order becomes the order of IconNames. The "sensor"
// entry must stay, because IconTemplate falls back to it.
std::vector<Drawing> makeDrawings() {
  // Door and door-sensor variants differ only in where the filled knob sits: closed at x 15 and
  // 8.8, open at x 11.6 and 8.4 over the tinted panel.
  const std::string doorClosed = cat({kDoorFrame, R"(<circle $F cx="15" cy="12.5" r="1.2"/>)"});
  const std::string doorOpen =
      cat({kDoorPanel, kDoorFrame, R"(<circle $F cx="11.6" cy="13" r="1.2"/>)"});
  const std::string sensorClosed = cat({kDoorFrame, R"(<circle $F cx="8.8" cy="12.5" r="1.2"/>)"});
  const std::string sensorOpen =
      cat({kDoorPanel, kDoorFrame, R"(<circle $F cx="8.4" cy="13" r="1.2"/>)"});
  // Both locks share kLockBody; only the shackle path differs, ending at (16, 10.5) when closed
  // and at (15.8, 5.7) when open.
  const std::string lockClosed =
      cat({kLockBody, R"(<path d="M8 10.5V7.5A4 4 0 0 1 16 7.5V10.5"/>)"});
  const std::string lockOpen = cat({kLockBody, R"(<path d="M8 10.5V7A4 4 0 0 1 15.8 5.7"/>)"});
  const std::string lightOff = cat({kBulb, kLightOff});
  const std::string dimmer(kDimmer);
  const std::string monitor(kMonitor);
  const std::string snowflake(kSnowflake);
  const std::string thermometer(kThermometer);
  // drop() with no attrs gives the stroked outline, and one inner arc path is appended to it.
  const std::string dropOutline =
      drop(kDropPath) + R"(<path d="M9.2 14.8A2.8 2.8 0 0 0 12 17.6"/>)";
  const std::string sun = cat({kSunDisc, kRays});
  const std::string palette(kPalette);
  const std::string clock(kClock);
  const std::string powerToggle(kPowerToggle);
  // Written with `stroke="{{COLOR}}"` after $F so that templates() turns it into a fill. The
  // stroke then comes from the group in the icon colour, at the 1.2-unit width kept here.
  const std::string bolt = drop(kBoltPath, R"($F stroke="{{COLOR}}" stroke-width="1.2")");
  const std::string info(kInfoFilled);
  const std::string alert(kAlert);

  return {
      {"light_on", std::string(kLightOn)},
      {"light_off", lightOff},
      {"dimmer_off", lightOff},
      {"dimmer", dimmer},
      {"dimmer_on", dimmer},
      {"switch_on", std::string(kSwitchOn)},
      {"switch_off", std::string(kSwitchOff)},
      {"shutter_open", std::string(kShutterOpen)},
      {"shutter_closed", std::string(kShutterClosed)},
      {"door_open", doorOpen},
      {"door_closed", doorClosed},
      {"door_sensor_open", sensorOpen},
      {"door_sensor_closed", sensorClosed},
      {"lock_open", lockOpen},
      {"lock_closed", lockClosed},
      {"contact_open", std::string(kContactOpen)},
      {"contact_closed", std::string(kContactClosed)},
      {"motion_on", std::string(kMotion)},
      {"motion_off", std::string(kMotionOff)},
      {"media_on", cat({kMonitor, kPlay})},
      {"media_off", monitor},
      {"tv", monitor},
      {"fan", std::string(kFan)},
      {"ac", snowflake},
      {"freeze", snowflake},
      {"cooling", cat({kSnowflake, kCoolingCentre})},
      {"thermostat", thermometer},
      {"temp", thermometer},
      {"heating", thermometer},
      {"humidifier", drop(kDropPath, "$F")},
      {"humidity", dropOutline},
      {"water", dropOutline},
      {"rain", drop(kSmallDropPath) +
                   R"(<path d="M8.2 17.5L7.2 20.3M12.5 17.5L11.5 20.3M16.8 17.5L15.8 20.3"/>)"},
      {"flood", drop(kSmallDropPath) +
                    R"(<path d="M3 19.5Q5.25 17.9 7.5 19.5T12 19.5T16.5 19.5T21 19.5"/>)"},
      {"scene", std::string(kScene)},
      {"group", std::string(kGroup)},
      {"automation", std::string(kGear)},
      {"selector", std::string(kSelector)},
      {"button", std::string(kButton)},
      {"camera", std::string(kCamera)},
      {"solar", sun},
      {"air", std::string(kAir)},
      {"lux", cat({kSunRing, kRays})},
      {"uv", std::string(kUV)},
      {"hue", palette},
      {"rgb", palette},
      {"wind", std::string(kWind)},
      {"pressure", std::string(kBarometer)},
      {"barometer", std::string(kBarometer)},
      {"radiation", std::string(kRadiation)},
      {"dusk", std::string(kDusk)},
      {"wind_direction", std::string(kCompass)},
      {"scale", std::string(kScale)},
      {"distance", std::string(kDistance)},
      {"clock", clock},
      {"visibility", std::string(kEye)},
      {"keypad", std::string(kKeypad)},
      {"power", std::string(kPower)},
      {"power_toggle_on", powerToggle},
      {"power_toggle_off", powerToggle},
      {"energy", bolt},
      {"watt", bolt},
      {"voltage", drop(kBoltPath)},
      {"sensor", info},
      {"info", info},
      {"outlet", std::string(kOutlet)},
      {"smoke", std::string(kBell)},
      {"doorbell", cat({kBell, kBellTop})},
      {"fire", std::string(kFire)},
      {"gas", std::string(kGas)},
      {"leaf", std::string(kLeaf)},
      {"irrigation", std::string(kIrrigation)},
      {"siren", std::string(kSiren)},
      {"phone", std::string(kPhone)},
      {"laptop", std::string(kLaptop)},
      {"computer", std::string(kComputer)},
      {"speaker", std::string(kSpeaker)},
      {"printer", std::string(kPrinter)},
      {"counter", std::string(kCounter)},
      {"ampere", std::string(kAmpere)},
      {"harddisk", std::string(kHarddisk)},
      {"fireplace", std::string(kFireplace)},
      {"amplifier", std::string(kAmplifier)},
      {"percentage", std::string(kPercent)},
      {"alert", alert},
      {"error", alert},
      {"history", std::string(kHistory)},
      {"star_on", drop(kStarPath, R"($F stroke="{{COLOR}}")")},
      {"star_off", drop(kStarPath)},
  };
}

// Resumes after the inserted text, so a replacement such as `fill="{{COLOR}}" stroke="none"` is
// never scanned again.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// `names` keeps the makeDrawings order. The `byName` keys view the static literal names, so they
// stay valid after the Drawing vector is gone.
struct Templates {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::string> byName;
};

const Templates& templates() {
  // Built once, on the first call from any thread; C++ runs a static local's initialisation only
  // once, even under concurrent first calls.
  static const Templates t = [] {
    Templates out;
    for (auto& d : makeDrawings()) {
      std::string body = d.body;
      // A "$F" element fills in the icon colour; one that also names a stroke keeps it.
      replaceAll(body, R"($F stroke="{{COLOR}}")", R"(fill="{{COLOR}}")");
      replaceAll(body, "$F", R"(fill="{{COLOR}}" stroke="none")");
      // The group gives every element no fill and a round 1.8-unit stroke in the icon colour, so
      // only "$F" elements and explicit attributes differ from that.
      std::string svg =
          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
          R"(<g fill="none" stroke="{{COLOR}}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)" +
          body + "</g></svg>";
      out.names.push_back(d.name);
      out.byName.emplace(d.name, std::move(svg));
    }
    return out;
  }();
  return t;
}

// ---------------------------------------------------------------------------------------------
// The process-wide cache of recoloured icons and the theme generation.
// ---------------------------------------------------------------------------------------------

struct StringHash {
  using is_transparent = void;
  // Transparent, so gCache can be searched by string_view without allocating a key.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Readers share this lock; only inserts and clears take it exclusively.
std::shared_mutex gCacheMu;
std::unordered_map<std::string, IconPtr, StringHash, std::equal_to<>> gCache;
// Counts theme changes; it is atomic so that ThemeGeneration can read it without gCacheMu.
std::atomic<uint64_t> gGeneration{0};

// ---------------------------------------------------------------------------------------------
// Icon choice by server image name and by device type.
// ---------------------------------------------------------------------------------------------

struct ImageRule {
  // Compared case-sensitively, which is why "Alert" and "alert" each need a row of their own.
  std::string_view image;
  std::string_view on;   // icon when the status is exactly "on"
  std::string_view off;  // otherwise
};

// Searched in order for an exact image name. The on and off icons differ only for pictures with a
// state, such as door, motion, switch, contact and the blinds names.
constexpr ImageRule kImageRules[] = {
    {"tv", "tv", "tv"},
    {"uv", "uv", "uv"},
    {"hue", "hue", "hue"},
    {"lux", "lux", "lux"},
    {"fan", "fan", "fan"},
    {"gas", "gas", "gas"},
    {"rain", "rain", "rain"},
    {"text", "info", "info"},
    {"info", "info", "info"},
    {"wind", "wind_direction", "wind_direction"},
    {"push", "button", "button"},
    {"pushoff", "button", "button"},
    {"leaf", "leaf", "leaf"},
    {"door", "door_sensor_open", "door_sensor_closed"},
    {"fire", "fire", "fire"},
    {"smoke", "smoke", "smoke"},
    {"usage", "watt", "watt"},
    {"power", "watt", "watt"},
    {"group", "group", "group"},
    {"alarm", "keypad", "keypad"},
    {"panel", "keypad", "keypad"},
    {"keypad", "keypad", "keypad"},
    {"security", "keypad", "keypad"},
    {"alarm_panel", "keypad", "keypad"},
    {"alert", "alert", "alert"},
    {"Alert", "alert", "alert"},
    {"hardware", "percentage", "percentage"},
    {"air", "air", "air"},
    {"dusk", "dusk", "dusk"},
    {"scale", "scale", "scale"},
    {"gauge", "barometer", "barometer"},
    {"Speaker", "speaker", "speaker"},
    {"distance", "distance", "distance"},
    {"moisture", "irrigation", "irrigation"},
    {"radiation", "radiation", "radiation"},
    {"clock", "clock", "clock"},
    {"scene", "scene", "scene"},
    {"siren", "siren", "siren"},
    {"water", "water", "water"},
    {"phone", "phone", "phone"},
    {"Light", "light_on", "light_off"},
    {"lightbulb", "light_on", "light_off"},
    {"lightbulb_on", "light_on", "light_off"},
    {"lightbulb_off", "light_on", "light_off"},
    {"motion", "motion_on", "motion_off"},
    {"switch", "switch_on", "switch_off"},
    {"laptop", "laptop", "laptop"},
    {"blinds", "shutter_open", "shutter_closed"},
    {"blinds_stop", "shutter_open", "shutter_closed"},
    {"blinds_inverted", "shutter_open", "shutter_closed"},
    {"blinds_percentage", "shutter_open", "shutter_closed"},
    {"dimmer", "dimmer", "dimmer"},
    {"speaker", "speaker", "speaker"},
    {"voltage", "voltage", "voltage"},
    {"heating", "heating", "heating"},
    {"printer", "printer", "printer"},
    {"counter", "counter", "counter"},
    {"current", "ampere", "ampere"},
    {"contact", "contact_open", "contact_closed"},
    {"cooling", "cooling", "cooling"},
    {"computer", "computer", "computer"},
    {"doorbell", "doorbell", "doorbell"},
    {"humidity", "humidity", "humidity"},
    {"harddisk", "harddisk", "harddisk"},
    {"selector", "selector", "selector"},
    {"fireplace", "fireplace", "fireplace"},
    {"amplifier", "amplifier", "amplifier"},
    {"barometer", "barometer", "barometer"},
    {"irrigation", "irrigation", "irrigation"},
    {"percentage", "percentage", "percentage"},
    {"visibility", "visibility", "visibility"},
    {"freezemeter", "freeze", "freeze"},
    {"temperature", "temp", "temp"},
    {"power_toggle", "power_toggle_on", "power_toggle_off"},
};

// None ignores the status; On needs the status to be exactly on; Lit also counts the unknown
// status as on.
enum class StateRule { None, On, Lit };

struct TypeRule {
  std::string_view type;
  StateRule rule;
  std::string_view on;   // icon when the rule holds
  std::string_view off;  // otherwise
};

// Scanned in order for the device type, and a type not listed gets "sensor". For a lock, the on
// state picks "lock_closed".
constexpr TypeRule kTypeRules[] = {
    {core::types::kLight, StateRule::Lit, "light_on", "light_off"},
    {core::types::kDimmer, StateRule::Lit, "dimmer_on", "dimmer_off"},
    {core::types::kSwitch, StateRule::Lit, "switch_on", "switch_off"},
    {core::types::kShutter, StateRule::Lit, "shutter_open", "shutter_closed"},
    {core::types::kDoor, StateRule::On, "door_open", "door_closed"},
    {core::types::kLock, StateRule::On, "lock_closed", "lock_open"},
    {core::types::kSensorDoor, StateRule::On, "door_sensor_open", "door_sensor_closed"},
    {core::types::kMediaPlayer, StateRule::On, "media_on", "media_off"},
    {core::types::kSensorMotion, StateRule::On, "motion_on", "motion_off"},
    {core::types::kFan, StateRule::None, "fan", "fan"},
    {core::types::kScene, StateRule::None, "scene", "scene"},
    {core::types::kSolar, StateRule::None, "solar", "solar"},
    {core::types::kGroup, StateRule::None, "group", "group"},
    {core::types::kOutlet, StateRule::None, "outlet", "outlet"},
    {core::types::kButton, StateRule::None, "button", "button"},
    {core::types::kCamera, StateRule::None, "camera", "camera"},
    {core::types::kACUnit, StateRule::None, "ac", "ac"},
    {core::types::kSelector, StateRule::None, "selector", "selector"},
    {core::types::kRGBLight, StateRule::None, "rgb", "rgb"},
    {core::types::kSensorUV, StateRule::None, "uv", "uv"},
    {core::types::kSensorAir, StateRule::None, "air", "air"},
    {core::types::kSensorLux, StateRule::None, "lux", "lux"},
    {core::types::kThermostat, StateRule::None, "thermostat", "thermostat"},
    {core::types::kAutomation, StateRule::None, "automation", "automation"},
    {core::types::kHumidifier, StateRule::None, "humidifier", "humidifier"},
    {core::types::kSensorRain, StateRule::None, "rain", "rain"},
    {core::types::kSensorTemp, StateRule::None, "temp", "temp"},
    {core::types::kSensorWind, StateRule::None, "wind", "wind"},
    {core::types::kAlarmPanel, StateRule::None, "keypad", "keypad"},
    {core::types::kPowerMeter, StateRule::None, "power", "power"},
    {core::types::kSensorFlood, StateRule::None, "flood", "flood"},
    {core::types::kSensorSmoke, StateRule::None, "smoke", "smoke"},
    {core::types::kEnergyMeter, StateRule::None, "energy", "energy"},
    {core::types::kSensorHumidity, StateRule::None, "humidity", "humidity"},
    {core::types::kSensorPressure, StateRule::None, "pressure", "pressure"},
    {core::types::kSensorVisibility, StateRule::None, "visibility", "visibility"},
};

// ---------------------------------------------------------------------------------------------
// Accent colours.
// ---------------------------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
  QColor color() const { return QColor(r, g, b); }
};

// WhenOn colours a device only while its status is on; Always colours it in any status.
enum class AccentRule { WhenOn, Always, Special };

struct AccentRow {
  std::string_view type;
  AccentRule rule;
  Rgb rgb;
};

// Within this table the first row for the device's type decides. A type absent here, or a WhenOn
// type that is off, gets the theme's placeholder colour.
constexpr AccentRow kAccents[] = {
    {core::types::kLight, AccentRule::WhenOn, {255, 193, 7}},
    {core::types::kDimmer, AccentRule::WhenOn, {255, 152, 0}},
    {core::types::kRGBLight, AccentRule::WhenOn, {233, 30, 99}},
    {core::types::kSwitch, AccentRule::WhenOn, {56, 142, 60}},
    {core::types::kOutlet, AccentRule::WhenOn, {2, 136, 209}},
    {core::types::kShutter, AccentRule::WhenOn, {121, 85, 72}},
    {core::types::kDoor, AccentRule::WhenOn, {230, 81, 0}},
    {core::types::kLock, AccentRule::WhenOn, {0, 137, 123}},
    {core::types::kFan, AccentRule::WhenOn, {0, 151, 167}},
    {core::types::kThermostat, AccentRule::WhenOn, {244, 81, 30}},
    {core::types::kHumidifier, AccentRule::WhenOn, {3, 155, 229}},
    {core::types::kACUnit, AccentRule::WhenOn, {3, 155, 229}},
    {core::types::kMediaPlayer, AccentRule::WhenOn, {94, 53, 177}},
    {core::types::kScene, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kGroup, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kAutomation, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kSelector, AccentRule::WhenOn, {57, 73, 171}},
    {core::types::kSensorMotion, AccentRule::WhenOn, {255, 87, 34}},
    {core::types::kSensorDoor, AccentRule::WhenOn, {198, 40, 40}},
    {core::types::kButton, AccentRule::Always, {84, 110, 122}},
    {core::types::kCamera, AccentRule::Always, {55, 71, 79}},
    {core::types::kSolar, AccentRule::Always, {253, 216, 53}},
    {core::types::kPowerMeter, AccentRule::Always, {251, 140, 0}},
    {core::types::kEnergyMeter, AccentRule::Always, {251, 140, 0}},
    {core::types::kSensorPressure, AccentRule::Always, {96, 125, 139}},
    {core::types::kSensorAir, AccentRule::Always, {76, 175, 80}},
    {core::types::kSensorLux, AccentRule::Always, {255, 214, 0}},
    {core::types::kSensorUV, AccentRule::Always, {156, 39, 176}},
    {core::types::kSensorRain, AccentRule::Always, {33, 150, 243}},
    {core::types::kSensorWind, AccentRule::Always, {100, 181, 246}},
    {core::types::kSensorVisibility, AccentRule::Always, {38, 166, 154}},
};

// kArmedRed, kDisarmedGreen and kClearGreen hold the same values as the kSensorDoor, kSwitch and
// kSensorAir rows above.
constexpr Rgb kAlertRed{183, 28, 28};
constexpr Rgb kArmedRed{198, 40, 40};
constexpr Rgb kArmedHomeOrange{245, 124, 0};
constexpr Rgb kDisarmedGreen{56, 142, 60};
constexpr Rgb kClearGreen{76, 175, 80};

QColor alarmPanelAccent(const core::Device& d) {
  // The raw status text is checked first and accepts both spellings of each armed state; only when
  // it matches none of them does the on/off status decide.
  if (const std::string* raw = core::TextOf(d.Metadata, core::meta::kRawStatus)) {
    if (*raw == "Alert") return kAlertRed.color();
    if (*raw == "Arm Away" || *raw == "Armed Away") return kArmedRed.color();
    if (*raw == "Arm Home" || *raw == "Armed Home") return kArmedHomeOrange.color();
  }
  // For example, raw "Disarmed" with status off falls through to here and gives kDisarmedGreen.
  return d.Status == core::status::kOn ? kArmedRed.color() : kDisarmedGreen.color();
}

bool backgroundIsDark() {
  // Only the red channel is tested, against half of the 16-bit range: red 127 (0x7f7f) counts as
  // dark and 128 (0x8080) as light.
  return CurrentTheme().background.rgba64().red() < 0x8000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QImage IconResource::Image(int logicalSize, qreal devicePixelRatio) const {
  // Sizes below 1 become 1. A zero, negative or NaN ratio becomes 1, since NaN > 0 is false.
  logicalSize = std::max(logicalSize, 1);
  if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
  {
    std::lock_guard lock(mu_);
    for (const auto& r : rendered_) {
      if (r.size == logicalSize && r.dpr == devicePixelRatio) return r.image;
    }
  }
  // Render outside the lock; a concurrent render of the same size is harmless (equal images).
  const int px = std::max(1, static_cast<int>(std::lround(logicalSize * devicePixelRatio)));
  // For example, 24 logical pixels at ratio 2 give a 48-pixel square whose image then carries
  // ratio 2.
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QSvgRenderer renderer(svg_);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, px, px));
  }
  image.setDevicePixelRatio(devicePixelRatio);
  std::lock_guard lock(mu_);
  // A second look under the lock keeps one entry per size and ratio when two threads rendered the
  // same one.
  for (const auto& r : rendered_) {
    if (r.size == logicalSize && r.dpr == devicePixelRatio) return r.image;
  }
  rendered_.push_back({logicalSize, devicePixelRatio, image});
  return image;
}

QPixmap IconResource::Pixmap(int logicalSize, qreal devicePixelRatio) const {
  // Asserts in debug builds that it runs on the application's thread; with no application
  // instance, any thread passes.
  Q_ASSERT(!QCoreApplication::instance() ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
  return QPixmap::fromImage(Image(logicalSize, devicePixelRatio));
}

std::string ColorText(const QColor& color) {
  // Premultiplying scales the channels by alpha, so a colour at alpha 0 gives "#000000" whatever
  // its hue.
  const QRgba64 p = color.rgba64().premultiplied();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (unsigned c : {p.red() >> 8, p.green() >> 8, p.blue() >> 8}) {
    out += kHex[(c >> 4) & 0xf];
    out += kHex[c & 0xf];
  }
  return out;
}

// This cache checks no generation; its entries go only when NotifyThemeChanged clears the map.
IconPtr ColoredIcon(std::string_view name, std::string_view svgTemplate, const QColor& color) {
  std::string key(name);
  key += ColorText(color);
  {
    std::shared_lock lock(gCacheMu);
    if (auto it = gCache.find(key); it != gCache.end()) return it->second;
  }
  std::string svg(svgTemplate);
  // The colour text is the key's tail after the name, for example "#ff8000" from
  // "light_on#ff8000".
  replaceAll(svg, "{{COLOR}}", std::string_view(key).substr(name.size()));
  auto icon = std::make_shared<const IconResource>(
      key + ".svg", QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  std::unique_lock lock(gCacheMu);
  // If two threads built the same key, the later icon stays in the map, while each caller still
  // gets the icon it built.
  gCache.insert_or_assign(std::move(key), icon);
  return icon;
}

IconPtr ColoredIcon(std::string_view name, const QColor& color) {
  // The key uses the given name even when IconTemplate fell back, so an unknown name is cached
  // under itself with the "sensor" drawing.
  return ColoredIcon(name, IconTemplate(name), color);
}

std::string_view IconTemplate(std::string_view name) {
  const auto& t = templates();
  if (auto it = t.byName.find(name); it != t.byName.end()) return it->second;
  // at() would throw std::out_of_range if "sensor" were absent from makeDrawings.
  return t.byName.at("sensor");
}

const std::vector<std::string_view>& IconNames() {
  return templates().names;
}

// A light with unknown status counts as Lit, giving "light_on"; a door with unknown status is not
// On, giving "door_closed"; an unlisted type gives "sensor".
std::string_view DeviceIconName(std::string_view type, std::string_view status) {
  const bool on = status == core::status::kOn;
  const bool lit = on || status == core::status::kUnknown;
  for (const auto& r : kTypeRules) {
    if (r.type != type) continue;
    switch (r.rule) {
      case StateRule::None:
        return r.on;
      case StateRule::On:
        return on ? r.on : r.off;
      case StateRule::Lit:
        return lit ? r.on : r.off;
    }
  }
  return "sensor";
}

// Image rules take precedence and accept only the exact on status. Image "Light" with unknown
// status gives "light_off", whereas the type rules alone would give "light_on" for kLight. When no
// image row matches, the type rules decide.
std::string_view DeviceIconNameResolved(std::string_view type, std::string_view status,
                                        std::string_view imageName) {
  const bool on = status == core::status::kOn;
  for (const auto& r : kImageRules) {
    if (r.image == imageName) return on ? r.on : r.off;
  }
  return DeviceIconName(type, status);
}

IconPtr DeviceIcon(std::string_view type, std::string_view status, const QColor& color) {
  return ColoredIcon(DeviceIconName(type, status), color);
}

IconPtr DeviceIconResolved(std::string_view type, std::string_view status, const QColor& color,
                           std::string_view imageName) {
  return ColoredIcon(DeviceIconNameResolved(type, status, imageName), color);
}

// Checks run in order and the first to apply wins: alarm panel, flood or smoke, temperature
// sensor, any device carrying an alert level, a colour lamp that is on with a valid colour,
// humidity sensor, dark-background shades, then kAccents, else the placeholder.
QColor DeviceAccent(const core::Device& d) {
  const bool on = d.Status == core::status::kOn;
  if (d.Type == core::types::kAlarmPanel) return alarmPanelAccent(d);
  if (d.Type == core::types::kSensorFlood || d.Type == core::types::kSensorSmoke) {
    return on ? kAlertRed.color() : kClearGreen.color();
  }
  if (d.Type == core::types::kSensorTemp) return colorTemp();
  // An alert sensor shows its level's colour; a colour lamp that is on, its own colour.
  if (auto level = core::IntOf(d.Metadata, core::meta::kAlertLevel)) {
    static constexpr Rgb kLevels[] = {
        {120, 144, 156}, {67, 160, 71}, {253, 216, 53}, {251, 140, 0}, {229, 57, 53}};
    // The level is clamped to the five entries, so 7 gives the last one and -2 the first.
    return kLevels[std::clamp<int64_t>(*level, 0, 4)].color();
  }
  if (d.Type == core::types::kRGBLight && on) {
    if (const std::string* hex = core::TextOf(d.Metadata, core::meta::kColor)) {
      // QColor parses "#rrggbb" and named colours; an invalid string falls on to the later checks
      // and the kRGBLight row.
      const QColor c(QString::fromStdString(*hex));
      if (c.isValid()) return c;
    }
  }
  if (d.Type == core::types::kSensorHumidity) return colorHumidity();
  // The darkest accents get a lighter shade on a dark background, to stay readable.
  if (on && backgroundIsDark()) {
    if (d.Type == core::types::kShutter) return QColor(188, 143, 124);
    if (d.Type == core::types::kSelector) return QColor(140, 158, 255);
  }
  for (const auto& a : kAccents) {
    if (a.type != d.Type) continue;
    if (a.rule == AccentRule::Always || on) return a.rgb.color();
    // Only the first row for a type counts, so a WhenOn row whose device is off stops the search.
    break;
  }
  return ThemeColor(ColorName::Placeholder);
}

QColor colorTemp() {
  // Treated as dark when the background equals the dark theme's or its red channel is under half.
  const bool dark = CurrentTheme().background == DarkTheme().background || backgroundIsDark();
  return dark ? QColor(100, 181, 246) : QColor(21, 101, 192);
}

QColor colorHumidity() {
  return backgroundIsDark() ? QColor(79, 195, 247) : QColor(30, 136, 229);
}

QColor cardBgColor() {
  return ThemeColor(ColorName::Button);
}

void NotifyThemeChanged() {
  // Relaxed order is enough for the counter on its own; the map is guarded by gCacheMu, which the
  // clear takes exclusively.
  gGeneration.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock lock(gCacheMu);
  gCache.clear();
}

uint64_t ThemeGeneration() {
  return gGeneration.load(std::memory_order_relaxed);
}

size_t IconCacheSize() {
  // A shared lock is enough here, because this only reads the size.
  std::shared_lock lock(gCacheMu);
  return gCache.size();
}

}  // namespace velmo::look
