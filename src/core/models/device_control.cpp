/*
 * Decides how each device is operated and shown: it classifies devices by their type string, reads
 * their state from the status word, the value and the metadata, and builds, checks and predicts
 * commands. Readers such as IsOn, LevelOf, SelectorIndex and SetpointRangeOf feed TapCommand,
 * StepCommand and ApplyCommand, so a change in how state is read also changes what those send and
 * predict. CheckAction decides whether a device takes an action at all, and CheckCommand whether
 * the value a command carries is acceptable; the two are independent and a caller needs both.
 * ApplyCommand never writes into the device's metadata map, only into a copy it then installs.
 */
#include "models/device_control.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "i18n/numbers.h"
#include "i18n/registry.h"
#include "util/format.h"

namespace velmo::core {

namespace {

bool Is(const Device& d, std::string_view type) {
  return d.Type == type;
}

// A number whichever way it was stored (metadata numbers may arrive as integers).
std::optional<double> NumberIn(const Value& v) {
  // Tries a stored double, then an integer, then text. Text counts only when the whole string
  // parses to a finite number, so "21.5" gives 21.5 while "21.5C", "nan" and "inf" give nullopt.
  // Exceptions from bad or out-of-range text are swallowed by the catch.
  if (auto n = NumberOf(v)) return *n;
  if (auto i = IntOf(v)) return static_cast<double>(*i);
  if (const std::string* t = TextOf(v)) {
    try {
      size_t used = 0;
      const double x = std::stod(*t, &used);
      if (used == t->size() && std::isfinite(x)) return x;
    } catch (...) {
    }
  }
  return std::nullopt;
}

std::optional<double> MetaNumber(const Device& d, std::string_view key) {
  const Value* v = Lookup(d.Metadata, key);
  return v ? NumberIn(*v) : std::nullopt;
}

// Compares byte by byte after std::tolower; the cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values. Strings of different length are unequal without further
// work.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsBlinds(const Device& d) {
  return Is(d, types::kShutter);
}

bool IsSetpoint(const Device& d) {
  return Is(d, types::kThermostat) || Is(d, types::kACUnit);
}

DeviceCommand Make(const Device& d, std::string_view action, Value v = {}) {
  return DeviceCommand{d.ID, std::string(action), std::move(v), {}};
}

// The command's value as a level, when it reads as a whole number.
std::optional<int64_t> LevelIn(const Value& v) {
  if (auto i = IntOf(v)) return *i;
  if (auto n = NumberIn(v); n && std::floor(*n) == *n && std::fabs(*n) < 1e12) {
    return static_cast<int64_t>(*n);
  }
  return std::nullopt;
}

std::optional<double> ParamNumber(const DeviceCommand& cmd, std::string_view key) {
  auto it = cmd.Params.find(key);
  return it == cmd.Params.end() ? std::nullopt : NumberIn(it->second);
}

}  // namespace

ControlKind ControlKindOf(const Device& d) {
  if (Is(d, types::kRGBLight)) return ControlKind::Color;
  if (Is(d, types::kDimmer)) return ControlKind::Level;
  if (IsBlinds(d)) return ControlKind::Blinds;
  if (Is(d, types::kSelector)) return ControlKind::Selector;
  if (IsSetpoint(d)) return ControlKind::Setpoint;
  return ControlKind::None;
}

// The state word decides when it is exactly on or off. Anything else falls back to the server's
// raw status text, where "Set Level: 40 %" is on, "Set Level: 0 %" is off, "On", "Open" and
// "Stopped" are on, and a missing text is off.
bool IsOn(const Device& d) {
  if (d.Status == status::kOn) return true;
  if (d.Status == status::kOff) return false;
  const std::string* raw = TextOf(d.Metadata, meta::kRawStatus);
  if (raw == nullptr) return false;
  if (raw->starts_with("Set Level")) return !raw->ends_with(": 0 %");
  return *raw == "On" || *raw == "Open" || *raw == "Stopped";
}

// The metadata level wins over the value even while the device is off, so the level is kept across
// off. The result is rounded and clamped: 99.6 gives 100, 140 gives 100 and -3 gives 0. With no
// number at all, the result is 100 or 0 from IsOn.
int LevelOf(const Device& d) {
  std::optional<double> level = MetaNumber(d, meta::kLevel);
  if (!level) level = NumberIn(d.Value);
  if (!level) return IsOn(d) ? 100 : 0;
  return static_cast<int>(std::clamp(std::lround(*level), 0L, 100L));
}

// A switch-type text, when present, decides alone. Without one, any level entry or numeric value
// is taken as a sign that the position can be set.
bool HasPosition(const Device& d) {
  if (!IsBlinds(d)) return false;
  // Plain Domoticz blinds only open and close; percentage blinds carry a level.
  if (const std::string* sw = TextOf(d.Metadata, meta::kSwitchType)) {
    return sw->find("Percentage") != std::string::npos;
  }
  return Lookup(d.Metadata, meta::kLevel) != nullptr || NumberIn(d.Value).has_value();
}

// Starts from the struct defaults and overrides each bound the server gives; a step of zero or
// less is ignored. Bounds that end up reversed are swapped, so a lone minimum of 150 against the
// default maximum of 100 yields 100..150.
SetpointRange SetpointRangeOf(const Device& d) {
  SetpointRange r;
  if (auto v = MetaNumber(d, meta::kSetpointMin)) r.min = *v;
  if (auto v = MetaNumber(d, meta::kSetpointMax)) r.max = *v;
  if (auto v = MetaNumber(d, meta::kSetpointStep); v && *v > 0) r.step = *v;
  if (r.max < r.min) std::swap(r.min, r.max);
  return r;
}

std::optional<double> SetpointOf(const Device& d) {
  if (auto t = MetaNumber(d, meta::kTarget)) return t;
  return NumberIn(d.Value);
}

std::vector<std::string> SelectorLevels(const Device& d) {
  if (const TextList* names = ListOf(d.Metadata, meta::kSelectorLevels)) return *names;
  return {};
}

// Tries three sources in turn. First the current level's name in metadata; then a numeric level
// divided by 10 and rounded, so 20 gives index 2 and 25 rounds to 3; then the value read as a
// level name. An index outside the list, or nothing usable, gives -1.
int SelectorIndex(const Device& d) {
  const std::vector<std::string> names = SelectorLevels(d);
  if (const std::string* current = TextOf(d.Metadata, meta::kSelectorCurrent)) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *current) return static_cast<int>(i);
    }
  }
  std::optional<double> level = MetaNumber(d, meta::kLevel);
  if (!level) level = NumberIn(d.Value);
  if (!level) {
    // The value may be the level's name.
    if (const std::string* t = TextOf(d.Value)) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *t) return static_cast<int>(i);
      }
    }
    return -1;
  }
  const long index = std::lround(*level / 10);
  return index >= 0 && index < static_cast<long>(names.size()) ? static_cast<int>(index) : -1;
}

// The first name matching without regard to case wins; its index times ten is the level, so the
// third name gives 20.
std::optional<int> SelectorLevelFor(const Device& d, std::string_view name) {
  const std::vector<std::string> names = SelectorLevels(d);
  for (size_t i = 0; i < names.size(); ++i) {
    if (EqualNoCase(names[i], name)) return static_cast<int>(i) * 10;
  }
  return std::nullopt;
}

bool NeedsConfirmation(const Device& d) {
  return Is(d, types::kLock) || Is(d, types::kDoor) || Is(d, types::kAlarmPanel);
}

bool IsProtected(const Device& d) {
  return BoolOf(d.Metadata, meta::kProtected).value_or(false);
}

// Non-controllable devices and the kinds whose panel opens instead are refused first. A button
// always sends its single action and a scene always sends "on", whatever their state. Anything
// else sends the opposite of IsOn, using close and open for blinds.
std::optional<DeviceCommand> TapCommand(const Device& d) {
  if (!d.Controllable || IsSetpoint(d) || Is(d, types::kSelector) || Is(d, types::kAlarmPanel)) {
    return std::nullopt;
  }
  if (Is(d, types::kButton)) return Make(d, PushButtonAction(d));
  // A scene only starts; a group switches its devices on and off together.
  if (Is(d, types::kScene)) return Make(d, action::kOn);
  const bool on = IsOn(d);
  if (IsBlinds(d)) return Make(d, on ? action::kClose : action::kOpen);
  return Make(d, on ? action::kOff : action::kOn);
}

bool IsMomentary(const Device& d) {
  return Is(d, types::kButton);
}

std::string_view PushButtonAction(const Device& d) {
  const std::string* sw = TextOf(d.Metadata, meta::kSwitchType);
  const std::string* img = TextOf(d.Metadata, meta::kTypeImg);
  // Any one of three signs marks a push-off button: the switch-type text, a switch-type value of
  // 10, or the "pushoff" image. A missing entry counts as no sign.
  const bool pushOff = (sw && *sw == "Push Off Button") ||
                       IntOf(d.Metadata, meta::kSwitchTypeVal) == 10 || (img && *img == "pushoff");
  return pushOff ? action::kOff : action::kOn;
}

namespace {

// CheckAction refuses any action outside this list before it looks at the device.
constexpr std::string_view kKnownActions[] = {
    action::kOn,          action::kOff,          action::kToggle,       action::kSceneOn,
    action::kSceneOff,    action::kSetLevel,     action::kSetValue,     action::kSetSetpoint,
    action::kAlarmDisarm, action::kAlarmArmHome, action::kAlarmArmAway, action::kStop,
    action::kOpen,        action::kClose,        action::kSetColor,
};

std::unexpected<Error> Refuse(std::string_view key, const Device& d) {
  // Names the device by its name, or by its ID when the name is empty.
  return Fail(Format(i18n::T(key), d.Name.empty() ? d.ID : d.Name));
}

// Blinds count only when their position can be set. Setpoint devices take kSetSetpoint instead of
// a level.
bool HasLevel(const Device& d) {
  switch (ControlKindOf(d)) {
    case ControlKind::Level:
    case ControlKind::Color:
    case ControlKind::Selector:
      return true;
    case ControlKind::Blinds:
      return HasPosition(d);
    case ControlKind::Setpoint:
    case ControlKind::None:
      break;
  }
  return false;
}

}  // namespace

// The order of the checks sets the outcome. Unknown actions are refused first, then the alarm
// panel is handled: it takes only the three alarm actions, and it does so even when not
// controllable. Next come alarm actions on other devices, read-only devices, scenes, push buttons,
// and scene actions on non-scenes. Past those, on, off, toggle and set-value pass for any device,
// while level, setpoint and colour need the fitting kind. What remains is open, close and stop:
// blinds take all three, and doors take open and close but not stop.
Result<> CheckAction(const Device& d, const DeviceCommand& cmd) {
  const std::string_view a = cmd.Action;
  if (std::ranges::find(kKnownActions, a) == std::end(kKnownActions)) {
    return Fail(Format(i18n::T("action.refused.unknown"), a));
  }
  const bool alarm =
      a == action::kAlarmDisarm || a == action::kAlarmArmHome || a == action::kAlarmArmAway;
  if (Is(d, types::kAlarmPanel)) {
    return alarm ? Result<>{} : Refuse("action.refused.panel", d);
  }
  if (alarm) return Refuse("action.refused.alarm", d);
  if (!d.Controllable) return Refuse("action.refused.reads_only", d);
  const bool on = a == action::kOn || a == action::kSceneOn;
  const bool onOff = on || a == action::kOff || a == action::kSceneOff || a == action::kToggle;
  // A scene accepts both "on" and scene-on; off, toggle and every other action are refused.
  if (Is(d, types::kScene)) return on ? Result<>{} : Refuse("action.refused.scene", d);
  if (Is(d, types::kButton)) {
    if (a == PushButtonAction(d)) return {};
    return Fail(Format(i18n::T("action.refused.button"), d.Name.empty() ? d.ID : d.Name,
                       PushButtonAction(d)));
  }
  if (a == action::kSceneOn || a == action::kSceneOff) {
    // Sent to a device, the server would start the scene that shares its number.
    if (CategoryOf(d.Type) != category::kScene) return Refuse("action.refused.not_scene", d);
    return {};
  }
  if (onOff || a == action::kSetValue) return {};
  if (a == action::kSetLevel) return HasLevel(d) ? Result<>{} : Refuse("action.refused.level", d);
  if (a == action::kSetSetpoint) {
    return IsSetpoint(d) ? Result<>{} : Refuse("action.refused.setpoint", d);
  }
  if (a == action::kSetColor) {
    return Is(d, types::kRGBLight) ? Result<>{} : Refuse("action.refused.color", d);
  }
  const bool movable = IsBlinds(d) || (a != action::kStop && Is(d, types::kDoor));
  return movable ? Result<>{} : Refuse("action.refused.blinds", d);
}

Result<int64_t> ParseLevel(const Device& d, std::string_view typed) {
  const std::vector<std::string> names = SelectorLevels(d);
  if (!Is(d, types::kSelector) || names.empty()) {
    auto v = i18n::ParseTypedNumber(typed, {0, 100, true});
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<int64_t>(*v);
  }
  std::string_view name = typed;
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  if (auto level = SelectorLevelFor(d, name)) return int64_t{*level};
  // names is non-empty here, so the subtraction cannot wrap; with four names the last level is 30.
  const double last = static_cast<double>(names.size() - 1) * 10;
  // A number must lie in 0..last and be a multiple of 10 once converted to an integer: with four
  // names "20" passes, while "25" and "40" do not. This parse is given the text as typed, not the
  // trimmed name.
  if (auto v = i18n::ParseTypedNumber(typed, {0, last, true});
      v && static_cast<int64_t>(*v) % 10 == 0) {
    return static_cast<int64_t>(*v);
  }
  // The refusal lists every level name, comma separated, and quotes the trimmed text.
  std::string list;
  for (const std::string& n : names)
    list += (list.empty() ? "" : ", ") + n;
  return Fail(
      Format(i18n::T("action.refused.selector_level"), name, d.Name.empty() ? d.ID : d.Name, list));
}

std::optional<DeviceCommand> StepCommand(const Device& d, int direction) {
  if (direction == 0 || !d.Controllable) return std::nullopt;
  const int sign = direction > 0 ? 1 : -1;
  switch (ControlKindOf(d)) {
    case ControlKind::Level:
    case ControlKind::Color:
    case ControlKind::Blinds: {
      // Blinds that only open and close have no level to step.
      if (IsBlinds(d) && !HasPosition(d)) return std::nullopt;
      // From off, "+" starts at the bottom rather than at the level kept from before.
      const int from = IsOn(d) ? LevelOf(d) : 0;
      // Steps land on multiples of 10. From 43, "+" gives 50, while "-" first snaps down to 40 and
      // then goes on to 30. At 100, "+" computes 110, which clamps back to 100; being unchanged,
      // it sends nothing. The same holds at 0 with "-".
      const int to = std::clamp((from / 10 + sign) * 10, 0, 100);
      if (from % 10 != 0 && sign < 0) {
        return Make(d, action::kSetLevel, int64_t{from / 10 * 10});
      }
      if (to == from) return std::nullopt;
      return Make(d, action::kSetLevel, int64_t{to});
    }
    case ControlKind::Setpoint: {
      const SetpointRange r = SetpointRangeOf(d);
      // An unknown setpoint starts from 20, pulled into the device's range. Each step is clamped
      // to the range, and nothing is sent once a bound is reached.
      const double now = SetpointOf(d).value_or(std::clamp(20.0, r.min, r.max));
      const double next = std::clamp(now + sign * r.step, r.min, r.max);
      if (next == now) return std::nullopt;
      // The sent value is rounded to two decimals, so 21.5 plus a step of 0.5 sends 22.
      return Make(d, action::kSetSetpoint, std::round(next * 100) / 100);
    }
    case ControlKind::Selector: {
      const int count = static_cast<int>(SelectorLevels(d).size());
      const bool offHidden = BoolOf(d.Metadata, meta::kLevelOffHidden).value_or(false);
      // When the off level is hidden, stepping stops at index 1, unless only one level exists. An
      // unknown current index jumps to the first allowed level in either direction. With three
      // levels at index 2, "+" gives 3, which is out of range, so nothing is sent.
      const int first = offHidden && count > 1 ? 1 : 0;
      const int now = SelectorIndex(d);
      const int next = now < 0 ? first : now + sign;
      if (count == 0 || next < first || next >= count || next == now) return std::nullopt;
      return Make(d, action::kSetLevel, int64_t{next * 10});
    }
    case ControlKind::None:
      break;
  }
  return std::nullopt;
}

Device ApplyCommand(const Device& d, const DeviceCommand& cmd) {
  // A push button is at rest again as soon as it was pressed.
  if (IsMomentary(d)) return d;
  Device out = d;
  // The result shares the old metadata pointer until the end installs this copy. An action not
  // handled below returns early with the old metadata still shared.
  auto m = d.Metadata ? std::make_shared<Metadata>(*d.Metadata) : std::make_shared<Metadata>();
  const std::string_view a = cmd.Action;
  const bool blinds = IsBlinds(d);
  auto setPosition = [&](std::string_view state) {
    if (blinds) (*m)[meta::kPositionState] = std::string(state);
  };

  if (a == action::kOn || a == action::kOff || a == action::kToggle) {
    // Toggle flips according to IsOn, so its outcome follows the same raw-status rules.
    const bool on = a == action::kOn || (a == action::kToggle && !IsOn(d));
    out.Status = std::string(on ? status::kOn : status::kOff);
    setPosition(on ? "open" : "closed");
  } else if (a == action::kOpen || a == action::kClose) {
    const bool open = a == action::kOpen;
    out.Status = std::string(open ? status::kOn : status::kOff);
    setPosition(open ? "open" : "closed");
    // Only blinds with a position get a level and a value. Plain blinds and doors change only
    // their status and, for blinds, the position state.
    if (HasPosition(d)) {
      (*m)[meta::kLevel] = int64_t{open ? 100 : 0};
      out.Value = int64_t{open ? 100 : 0};
    }
  } else if (a == action::kStop) {
    // Stop changes only the position state of blinds; the status stays as it was.
    setPosition("stopped");
  } else if (a == action::kSetLevel) {
    // A value that is not a whole number leaves the device as it was. Otherwise the level is
    // clamped to 0-100, and the status is on above 0.
    if (auto level = LevelIn(cmd.Value)) {
      const int64_t v = std::clamp<int64_t>(*level, 0, 100);
      out.Status = std::string(v > 0 ? status::kOn : status::kOff);
      if (Is(d, types::kSelector)) {
        // The value of a selector is its level's name, as the server reports it.
        out.Value = v;
        const auto names = SelectorLevels(d);
        // A selector shows its level's name only when the level is a multiple of 10 inside the
        // list. For example, 25, or 40 with four names, leaves the bare number as the value.
        if (const size_t i = static_cast<size_t>(v / 10); v % 10 == 0 && i < names.size()) {
          (*m)[meta::kSelectorCurrent] = names[i];
          out.Value = names[i];
        }
        (*m)[meta::kLevel] = v;
      } else if (v > 0 || blinds) {
        // A dimmer set to 0 is off and keeps its last level, as the server does.
        out.Value = v;
        (*m)[meta::kLevel] = v;
      }
      // Blinds read closed at 0, open at 100 and partly in between.
      if (blinds) setPosition(v == 0 ? "closed" : v == 100 ? "open" : "partly");
    }
  } else if (a == action::kSetSetpoint) {
    if (auto v = NumberIn(cmd.Value)) {
      out.Value = *v;
      // The target entry is updated only when present, so a device without one keeps reading its
      // setpoint from the value.
      if (Lookup(d.Metadata, meta::kTarget) != nullptr) (*m)[meta::kTarget] = *v;
    }
  } else if (a == action::kSetColor) {
    if (const std::string* text = TextOf(cmd.Value)) {
      // An invalid colour text is ignored and leaves the stored colour unchanged.
      if (auto c = NormalColor(*text)) (*m)[meta::kColor] = *c;
    }
    // With a brightness, the level is always stored, but the value is stored only above 0, and the
    // status follows the brightness. Without a brightness, the lamp is simply on.
    if (auto b = ParamNumber(cmd, "brightness")) {
      const int64_t v = std::clamp<int64_t>(std::lround(*b), 0, 100);
      (*m)[meta::kLevel] = v;
      if (v > 0) out.Value = v;
      out.Status = std::string(v > 0 ? status::kOn : status::kOff);
    } else {
      out.Status = std::string(status::kOn);
    }
  } else {
    return out;
  }
  out.Metadata = std::move(m);
  return out;
}

// Only the level, setpoint and colour actions carry checked input; every other action passes. A
// level must be a whole number 0-100, so 40.0 and "40" pass while 40.5 fails. A setpoint may be
// any finite number, and it is checked against the device's range only when d is given.
Result<> CheckCommand(const DeviceCommand& cmd, const Device* d) {
  const std::string_view a = cmd.Action;
  if (a == action::kSetLevel) {
    if (IsAbsent(cmd.Value)) return Fail("manca il livello (0-100)");
    auto level = LevelIn(cmd.Value);
    if (!level)
      return Failf("livello non valido: %q (un numero intero da 0 a 100)", ValueText(cmd.Value));
    if (*level < 0 || *level > 100) return Failf("livello fuori da 0-100: %d", *level);
    return {};
  }
  if (a == action::kSetSetpoint) {
    auto v = NumberIn(cmd.Value);
    if (!v) return Failf("valore di setpoint non valido: %q", ValueText(cmd.Value));
    if (d != nullptr) {
      const SetpointRange r = SetpointRangeOf(*d);
      if (*v < r.min || *v > r.max) {
        return Failf("setpoint %v fuori dall'intervallo del dispositivo (%v-%v)", *v, r.min, r.max);
      }
    }
    return {};
  }
  if (a == action::kSetColor) {
    const std::string* text = TextOf(cmd.Value);
    const bool white = cmd.Params.contains("white_kelvin");
    // A colour needs either a valid text, or no text together with a white temperature. An invalid
    // text fails even when a temperature is given. Brightness may be fractional within 0-100, and
    // the temperature must lie within 1000-10000.
    if ((text == nullptr && !white) || (text != nullptr && !NormalColor(*text))) {
      return Failf("colore non valido: %q (atteso #rrggbb)", ValueText(cmd.Value));
    }
    if (auto it = cmd.Params.find("brightness"); it != cmd.Params.end()) {
      auto b = NumberIn(it->second);
      if (!b || *b < 0 || *b > 100) {
        return Failf("luminosità fuori da 0-100: %s", ValueText(it->second));
      }
    }
    if (auto it = cmd.Params.find("white_kelvin"); it != cmd.Params.end()) {
      auto k = NumberIn(it->second);
      if (!k || *k < 1000 || *k > 10000) {
        return Failf("temperatura del bianco non valida: %s K", ValueText(it->second));
      }
    }
  }
  return {};
}

DeviceCommand WithPasscode(DeviceCommand cmd, const Device& d, std::string_view passcode) {
  // Any passcode already in the params is dropped first, so only a protected device with a
  // non-empty passcode carries one.
  cmd.Params.erase("passcode");
  if (IsProtected(d) && !passcode.empty()) cmd.Params["passcode"] = std::string(passcode);
  return cmd;
}

std::optional<std::string> NormalColor(std::string_view text) {
  // Accepts at most one leading '#' followed by exactly six hex digits: "FF8800" gives "#ff8800",
  // while "#fa3" and "##ff8800" give nullopt.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::string out = "#";
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace velmo::core
