/*
 * Turns the server's JSON device answers into DomoticzDevice records, and a whole list of them
 * into devices. A constexpr table pairs each known key with a kind rule and a member pointer.
 * decodeInto walks an object's fields, finds each key in an index built once from that table, and
 * stores the value through the member pointer. resultList opens the reply envelope.
 * decodeDeviceList decodes each entry of the envelope's list and hands the record to convertInto,
 * turning a failed entry into an error device so that one bad record does not sink the list. Text
 * members are string views taken from the parsed document, so records must be used while the
 * parser still lives.
 */
#include "backend/domoticz/device_decoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "backend/domoticz/record_kind.h"
#include "util/text_index.h"

namespace velmo::domoticz {

using core::Device;
using core::Result;
using json::element;
using json::element_type;

namespace {

// Loose kinds ignore a value of another JSON kind instead of failing the record.
enum class Kind : uint8_t { Text, Int, Bool, Flex, LooseText, LooseBool, LooseNumber };

// One table row holds the JSON key, how its value is checked, and the member it fills. Only the
// pointer that matches the kind is set; the others stay null.
struct FieldRule {
  std::string_view key;
  Kind kind;
  std::string_view DomoticzDevice::*text = nullptr;
  int64_t DomoticzDevice::*integer = nullptr;
  bool DomoticzDevice::*boolean = nullptr;
  FlexFloat DomoticzDevice::*flex = nullptr;
  std::optional<double> DomoticzDevice::*number = nullptr;
};

// These builders set the kind and the one member pointer that kind uses, so each table row is a
// single constexpr call.
constexpr FieldRule Txt(std::string_view k, std::string_view DomoticzDevice::*m) {
  FieldRule f{k, Kind::Text};
  f.text = m;
  return f;
}
constexpr FieldRule Int(std::string_view k, int64_t DomoticzDevice::*m) {
  FieldRule f{k, Kind::Int};
  f.integer = m;
  return f;
}
constexpr FieldRule Bool(std::string_view k, bool DomoticzDevice::*m) {
  FieldRule f{k, Kind::Bool};
  f.boolean = m;
  return f;
}
constexpr FieldRule Flex(std::string_view k, FlexFloat DomoticzDevice::*m) {
  FieldRule f{k, Kind::Flex};
  f.flex = m;
  return f;
}

constexpr FieldRule LooseTxt(std::string_view k, std::string_view DomoticzDevice::*m) {
  FieldRule f{k, Kind::LooseText};
  f.text = m;
  return f;
}
constexpr FieldRule LooseBool(std::string_view k, bool DomoticzDevice::*m) {
  FieldRule f{k, Kind::LooseBool};
  f.boolean = m;
  return f;
}
constexpr FieldRule Num(std::string_view k, std::optional<double> DomoticzDevice::*m) {
  FieldRule f{k, Kind::LooseNumber};
  f.number = m;
  return f;
}

using D = DomoticzDevice;
// Row order fixes each key's position in kFieldKeys and so in FieldKeys, and decodeInto uses that
// position to reach the row. "svalue1" fills SensorUnit, and "min", "max" and "step" fill the
// setpoint range.
constexpr auto kFields = std::to_array<FieldRule>({
    Txt("idx", &D::Idx),
    Txt("Name", &D::Name),
    Txt("Description", &D::Description),
    Flex("HardwareID", &D::HardwareID),
    Txt("HardwareName", &D::HardwareName),
    Txt("HardwareType", &D::HardwareType),
    Txt("PlanID", &D::PlanID),
    Txt("Type", &D::Type),
    Txt("SubType", &D::SubType),
    Txt("TypeImg", &D::TypeImg),
    Txt("Image", &D::Image),
    Int("CustomImage", &D::CustomImage),
    Txt("SwitchType", &D::SwitchType),
    Int("SwitchTypeVal", &D::SwitchTypeVal),
    Txt("Status", &D::Status),
    Txt("Data", &D::Data),
    Flex("Level", &D::Level),
    Int("LevelInt", &D::LevelInt),
    Int("MaxDimLevel", &D::MaxDimLevel),
    Bool("HaveDimmer", &D::HaveDimmer),
    Txt("DimmerType", &D::DimmerType),
    Txt("LevelNames", &D::LevelNames),
    Txt("LevelActions", &D::LevelActions),
    Bool("LevelOffHidden", &D::LevelOffHidden),
    Int("SelectorStyle", &D::SelectorStyle),
    Flex("Temp", &D::Temp),
    Flex("Humidity", &D::Humidity),
    Txt("HumidityStatus", &D::HumidityStatus),
    Flex("Barometer", &D::Barometer),
    Flex("DewPoint", &D::DewPoint),
    Int("Forecast", &D::Forecast),
    Txt("ForecastStr", &D::ForecastStr),
    Flex("Voltage", &D::Voltage),
    Flex("Current", &D::Current),
    Int("SensorType", &D::SensorType),
    Txt("svalue1", &D::SensorUnit),
    Txt("LastUpdate", &D::LastUpdate),
    Num("BatteryLevel", &D::BatteryLevel),
    Num("SignalLevel", &D::SignalLevel),
    Bool("HardwareDisabled", &D::HardwareDisabled),
    Int("Favorite", &D::Favorite),
    Bool("Protected", &D::Protected),
    Int("Used", &D::Used),
    Bool("IsSubDevice", &D::IsSubDevice),
    Bool("HaveGroupCmd", &D::HaveGroupCmd),
    Bool("HaveTimeout", &D::HaveTimeout),
    Txt("Notifications", &D::Notifications),
    Txt("Timers", &D::Timers),
    Int("trend", &D::Trend),
    Flex("AddjValue", &D::AddjValue),
    Flex("AddjMulti", &D::AddjMulti),
    Num("Rain", &D::Rain),
    Num("RainRate", &D::RainRate),
    Num("Direction", &D::Direction),
    Num("Speed", &D::Speed),
    Num("Gust", &D::Gust),
    Num("Chill", &D::Chill),
    Num("Radiation", &D::Radiation),
    Num("Pressure", &D::Pressure),
    Num("SetPoint", &D::SetPoint),
    Num("min", &D::SetpointMin),
    Num("max", &D::SetpointMax),
    Num("step", &D::SetpointStep),
    LooseTxt("DirectionStr", &D::DirectionStr),
    LooseTxt("Usage", &D::Usage),
    LooseTxt("UsageDeliv", &D::UsageDeliv),
    LooseTxt("Counter", &D::Counter),
    LooseTxt("CounterToday", &D::CounterToday),
    LooseTxt("CounterDeliv", &D::CounterDeliv),
    LooseTxt("CounterDelivToday", &D::CounterDelivToday),
    LooseTxt("Color", &D::Color),
    LooseTxt("Quality", &D::Quality),
    LooseTxt("vunit", &D::VUnit),
    LooseBool("ReversePosition", &D::ReversePosition),
    LooseBool("ReverseState", &D::ReverseState),
});

// The field keys, in the table's order, for looking them up.
constexpr auto kFieldKeys = [] {
  std::array<std::string_view, kFields.size()> keys;
  for (size_t i = 0; i < kFields.size(); ++i)
    keys[i] = kFields[i].key;
  return keys;
}();

// The index is built on first call and shared afterwards; C++ makes this local static
// initialisation thread-safe.
const core::TextIndex& FieldKeys() {
  static const core::TextIndex index(kFieldKeys);
  return index;
}

// A finite number, or a text that is one in whole; nothing for any other value.
std::optional<double> NumberOf(element v) {
  double d = 0;
  switch (v.type()) {
    case element_type::INT64:
      d = static_cast<double>(v.get_int64().value_unsafe());
      break;
    case element_type::UINT64:
      d = static_cast<double>(v.get_uint64().value_unsafe());
      break;
    case element_type::DOUBLE:
      d = v.get_double().value_unsafe();
      break;
    case element_type::STRING: {
      const std::string_view t = v.get_string().value_unsafe();
      // These placeholders stand for a missing reading and count as no number, not as 0.
      if (t.empty() || t == "-" || t == "N/A" || t == "null") return std::nullopt;
      // "12.5" gives 12.5. "abc" gives 0, and the test below finds 'a' and drops it. "0.0" also
      // gives 0 but passes the test, so it stays 0.
      const double f = FlexFloat::FromText(t).Float64();
      // FromText reads anything that is not a number as 0: only "0"-like texts are a real 0.
      if (f == 0 && t.find_first_not_of("+-0.eE") != std::string_view::npos) return std::nullopt;
      d = f;
      break;
    }
    default:
      return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  // Adding 0.0 turns -0.0 into +0.0, so a negative zero is stored as a plain zero.
  return d + 0.0;
}

// Unlike NumberOf this never fails. Flex members take whatever FlexFloat::FromText makes of a
// text, and the default FlexFloat for every other JSON kind.
FlexFloat FlexOf(element v) {
  switch (v.type()) {
    case element_type::INT64:
      return {static_cast<double>(v.get_int64().value_unsafe())};
    case element_type::UINT64:
      return {static_cast<double>(v.get_uint64().value_unsafe())};
    case element_type::DOUBLE:
      return {v.get_double().value_unsafe() + 0.0};
    case element_type::STRING:
      return FlexFloat::FromText(v.get_string().value_unsafe());
    default:
      return {};  // null, booleans, objects and lists
  }
}

// The message names the field key, the JSON kind wanted and the kind found.
std::unexpected<core::Error> WrongKind(const FieldRule& f, std::string_view want, element v) {
  return core::Failf("campo %s: atteso %s, trovato %s", f.key, want, json::KindName(v.type()));
}

// decodeDevice into a fresh record the caller holds: a device list's loop has it in place.
// Flattened: simdjson's accessors are not inlined on their own, and each call handed its
// answer back through memory, read again at once (6 % of a list's decoding).
[[gnu::flatten]] Result<> decodeInto(element e, DomoticzDevice& d) {
  // A null entry decodes as success and leaves the record at its defaults.
  if (e.type() == element_type::NULL_VALUE) return {};
  if (e.type() != element_type::OBJECT) {
    return core::Failf("dispositivo: atteso oggetto, trovato %s", json::KindName(e.type()));
  }
  const core::TextIndex& keys = FieldKeys();
  for (auto field : json::ObjectOf(e)) {
    // The server writes the keys as the table does, but other letter cases are taken too.
    const int i = keys.Find(field.key, true);
    // Keys that are not in the table are skipped, so unlisted fields never fail a record.
    if (i < 0) continue;
    const FieldRule* f = &kFields[static_cast<size_t>(i)];
    const element v = field.value;
    const element_type t = v.type();
    // A null value keeps the member's default, whatever the field's kind.
    if (t == element_type::NULL_VALUE) continue;
    // Strict kinds fail the whole record on a value of the wrong JSON kind, while loose kinds skip
    // it. A key that comes twice is applied each time in order, so the later value wins.
    switch (f->kind) {
      case Kind::Text:
        if (t != element_type::STRING) return WrongKind(*f, "testo", v);
        // The member becomes a view of the document's string, not a copy of it.
        d.*(f->text) = v.get_string().value_unsafe();
        break;
      case Kind::Int:
        // Whole numbers that fit a signed 64-bit integer only: no fractions, no text.
        if (t != element_type::INT64) return WrongKind(*f, "intero", v);
        d.*(f->integer) = v.get_int64().value_unsafe();
        break;
      case Kind::Bool:
        if (t != element_type::BOOL) return WrongKind(*f, "booleano", v);
        d.*(f->boolean) = v.get_bool().value_unsafe();
        break;
      case Kind::Flex:
        d.*(f->flex) = FlexOf(v);
        break;
      case Kind::LooseText:
        if (t == element_type::STRING) d.*(f->text) = v.get_string().value_unsafe();
        break;
      case Kind::LooseBool:
        if (t == element_type::BOOL) d.*(f->boolean) = v.get_bool().value_unsafe();
        break;
      case Kind::LooseNumber:
        // NumberOf may give nothing, and that clears any earlier value of the member, even one
        // from a repeated key.
        d.*(f->number) = NumberOf(v);
        break;
    }
  }
  return {};
}

}  // namespace

Result<DomoticzDevice> decodeDevice(element e) {
  DomoticzDevice d;
  // A decoding failure is passed on, and the partly filled record is dropped.
  if (auto r = decodeInto(e, d); !r) return std::unexpected(std::move(r.error()));
  return d;
}

Device errorDevice(element e, const core::Error& err) {
  std::string_view idx, name, type;
  // Only an object's string idx, Name and Type are taken; anything else leaves them empty. With
  // both name and idx empty, errorDevice names the device just "Device #".
  if (e.type() == element_type::OBJECT) {
    auto obj = json::ObjectOf(e);
    auto text = [&](std::string_view key) {
      auto v = json::Find(obj, key);
      return v && v->type() == element_type::STRING
                 ? std::string_view(v->get_string().value_unsafe())
                 : std::string_view();
    };
    idx = text("idx");
    name = text("Name");
    type = text("Type");
  }
  return errorDevice(idx, name, type, err);
}

namespace {

// The envelope's "result" list; nullopt when absent or null.
Result<std::optional<json::array>> resultList(element root) {
  // A null reply means no list, not an error.
  if (root.type() == element_type::NULL_VALUE) return std::nullopt;
  if (root.type() != element_type::OBJECT) {
    return core::Failf("risposta: atteso oggetto, trovato %s", json::KindName(root.type()));
  }
  auto obj = json::ObjectOf(root);
  // A status field must be readable as text for the reply to be accepted; its value is not
  // compared with anything here.
  if (auto st = json::Find(obj, "status")) {
    if (auto r = json::Text(*st, "status"); !r) return std::unexpected(r.error());
  }
  auto result = json::Find(obj, "result");
  // A missing or null result reads as no list; any value other than a list is an error.
  if (!result || result->type() == element_type::NULL_VALUE) return std::nullopt;
  if (result->type() != element_type::ARRAY) {
    return core::Failf("campo result: atteso lista, trovato %s", json::KindName(result->type()));
  }
  return json::ArrayOf(*result);
}

}  // namespace

Result<std::vector<element>> resultElements(element root) {
  auto list = resultList(root);
  if (!list) return std::unexpected(list.error());
  std::vector<element> out;
  if (*list) {
    // The elements are handles into the parsed document, usable only while that document lives.
    out.reserve((*list)->size());
    for (element e : **list)
      out.push_back(e);
  }
  return out;
}

Result<> readTextFields(element e, std::string_view what, std::initializer_list<TextField> fields) {
  if (e.type() == element_type::NULL_VALUE) return {};
  if (e.type() != element_type::OBJECT) {
    return core::Failf("%s: atteso oggetto, trovato %s", what, json::KindName(e.type()));
  }
  for (auto field : json::ObjectOf(e)) {
    // Keys match the field list ignoring letter case, and the first matching entry takes the
    // value. A key that matches none is skipped, and a key repeated in the object overwrites the
    // earlier text.
    auto f = std::ranges::find_if(
        fields, [&](const TextField& t) { return json::EqualFold(field.key, t.key); });
    if (f == fields.end()) continue;
    auto text = json::Text(field.value, field.key);
    // The error is returned at once, and targets written earlier keep their new text.
    if (!text) return std::unexpected(text.error());
    *f->target = *text;
  }
  return {};
}

Result<std::vector<Device>> decodeDeviceList(element root) {
  auto list = resultList(root);
  if (!list) return std::unexpected(list.error());
  std::vector<Device> devices;
  // An absent or null result list yields an empty device list, not an error.
  if (!*list) return devices;
  devices.reserve((*list)->size());
  // kinds.Of supplies the RecordKind handed to convertInto; one memo serves every record of the
  // list.
  KindMemo kinds;
  for (element e : **list) {
    // Each entry gets a fresh record, so no field of the previous device carries over.
    DomoticzDevice record;
    auto decoded = decodeInto(e, record);
    if (decoded) {
      // The device is built in place at the end of the vector, so each output keeps its entry's
      // position.
      convertInto(record, devices.emplace_back(), kinds.Of(record));
    } else {
      // A record that fails decoding still takes its place in the list, as an error-status device
      // carrying the decoding message.
      devices.push_back(errorDevice(e, decoded.error()));
    }
  }
  return devices;
}

Result<std::vector<Device>> DecodeDeviceList(std::string& body) {
  // The parser, and with it every view the records take, lives only for this call; the devices are
  // returned by value.
  json::Parser parser;
  auto root = parser.Parse(body);
  if (!root) return std::unexpected(root.error());
  return decodeDeviceList(*root);
}

}  // namespace velmo::domoticz
