/*
 * Implements the command-line tool. Run shows help or hands config commands off, then parses the
 * arguments into Options. It answers fingerprint and devices --cached without connecting;
 * otherwise it registers one provider (the demo one or a server) with a manager, connects it and
 * runs each command in order. Runner dispatches every command against the shared Service and
 * prints one JSON document per command. It throws UsageError for misuse and returns failures as
 * errors, which Run turns into distinct exit codes. Commands chained with --then share one
 * connection, which a guard closes on every return path after connecting.
 */
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <unordered_map>

#include "backend/device_feed.h"
#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "config/file_app_storage.h"
#include "config_commands.h"
#include "energy/energy_guess.h"
#include "energy/energy_json.h"
#include "energy/energy_overview.h"
#include "fingerprint.h"
#include "i18n/numbers.h"
#include "i18n/registry.h"
#include "models/device_control.h"
#include "models/device_fingerprint.h"
#include "models/device_json.h"
#include "models/device_readings.h"
#include "net/certificate.h"
#include "server_backend.h"
#include "snapshot/snapshot_file.h"
#include "usage_it.h"

namespace velmo::cli {

using namespace velmo::core;

namespace {

// Set by Ctrl+C (or SIGTERM) while `watch` runs.
volatile std::sig_atomic_t gInterrupted = 0;

// The %d is filled by Format in Run with the number of generated demo devices.
constexpr const char* kUsage =
    R"(Usage: velmo-cli [OPTIONS] COMMAND [ARGS] [--then COMMAND [ARGS]]...

Backend (one is required):
  --demo                      use the built-in demo provider (%d generated devices)
)";
// The Domoticz server options (kServerUsage) go between these two parts.
constexpr const char* kUsageRest = R"(
Options:
  --timeout S                 deadline of each command in seconds (default 10)
  --lang en|it                the language of the devices' "text" and of the messages about
                              them, and how typed numbers read ("19,5" in Italian); by
                              default Italian where the locale (LC_ALL, LC_MESSAGES, LANG)
                              is, else English
  -h, --help                  show this help

Commands (each prints one JSON document):
  version                     the server's version answer (Domoticz servers only), with
                              "login": how velmo logged in (none, basic, session)
  devices                     every device, in the provider's order; each carries "text",
                              its state as its card reads it, further readings and a low
                              battery included ("7.4 °C · 🔋12 %")
  devices --cached            the devices of a configured backend (--backend) as the desktop
                              application last saw them, read from its snapshot without
                              asking the server: {"as_of": when they were current, "server",
                              "devices"}; must be the only command
  favorites                   the favourite devices
  device ID                   one device
  category CAT                devices of a category: light, actuator, sensor, climate,
                              weather, energy, media, scene
  room ROOM                   devices of a room ("" for the devices without a room)
  type TYPE                   devices of a type (light, dimmer, sensor_temp, ...)
  command ID ACTION [VALUE] [--pin PIN] [--passcode CODE]
                              send a command (on, off, toggle, open, close, stop,
                              scene_on, scene_off, set_level, set_value, set_setpoint,
                              alarm_disarm, alarm_arm_home, alarm_arm_away) and print the
                              device after it. The device is read first: a command it
                              cannot take (switching a sensor, a scene off, a level on a
                              switch) fails and nothing is sent. set_level takes a whole
                              number 0-100 (a selector: one of its level names),
                              set_setpoint a number in the device's range, both read in
                              the language (--lang); --pin passes the security panel's
                              PIN, --passcode the protection passcode a protected device
                              needs
  command ID set_color '#rrggbb' [BRIGHTNESS]
                              set a colour lamp's colour and brightness (0-100)
  favorite ID on|off          mark or unmark a favourite and print the device after it
  history ID [LIMIT]          the device's recent events, newest first
  graph ID [RANGE]            the device's history as chart series; RANGE is day (the
                              default), week, month or year
  energy                      the energy overview: "configured" (true when the server's
                              energy dashboard settings name the devices, false when velmo
                              chose them by kind), then per part (grid, solar, battery, gas,
                              water) the device, its power now (the grid's and battery's
                              "direction": import/export, charging/discharging) and today's
                              amounts, each {"value", "unit"}, and the home's use now and
                              today, worked out as grid import - export + solar + battery
                              discharge - charge where every part is known
  groups                      scenes and groups
  vars                        user variables
  var ID                      one user variable
  var-set ID VALUE            change a user variable's value
  var-add NAME TYPE VALUE     add a user variable (TYPE 0-4: Integer, Float, String, Date, Time)
  var-delete ID               delete a user variable
  fingerprint                 the certificate the server shows over HTTPS (subject, issuer,
                              validity, its key as sha256//... for --cert-key), judged by
                              nobody; "pin_matches" tells whether it is the key of --cert-key
                              (or of the configured backend), "published_key" whether it is
                              the key every Domoticz ships (its private key is public); must
                              be the only command
  watch [COUNT] [--every S]   print each change as one JSON line, until interrupted (or
                              COUNT changes): those the server pushes over its socket, or,
                              where the socket is refused, those read every S seconds
                              (default 5) by asking what changed since the last answer; a
                              "connected" or "disconnected" line says which way it listens
                              ("listening": "push" or "lastupdate"); exits 1 when the server
                              cannot be read or refuses the login

Configuration of the desktop application (no backend needed):
  config show                 the configuration as the application loads it, passwords
                              shown as "***" when set
  config path                 where the configuration, the secrets and the preferences are
                              ($VELMO_STORAGE_DIR, when set, replaces the storage folder)

Chain commands with --then to observe changes in one process, e.g.
  velmo-cli --demo command l4 toggle --then device l4

Exit status: 0 on success, 1 when a command fails, 2 on a usage error.
)";

// Thrown for misuse during parsing or inside a command; Run turns it into the usage exit code and
// adds the hint to try --help.
struct UsageError {
  std::string message;
};

// commands holds one word list per --then segment, each starting with its command name; server
// stays empty when --demo is used.
struct Options {
  bool demo = false;
  std::string lang;
  ServerOptions server;
  std::chrono::seconds timeout{10};
  std::vector<std::vector<std::string>> commands;
};

// Reads a typed value as the narrowest fitting type: "42" becomes an integer and "19.5" a finite
// double; anything else, such as "", "1e999" or "12abc", stays a string.
Value ParseValue(const std::string& s) {
  int64_t i = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
  // The whole text must be consumed, so a partial number such as "3x" falls through.
  if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return i;
  if (!s.empty()) {
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() + s.size() && std::isfinite(d)) return d;
  }
  return s;
}

std::string Dump(const ordered_json& j) {
  // Two-space indent, non-ASCII characters written as they are, and invalid UTF-8 replaced instead
  // of throwing.
  return j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A device as the tool prints it: the record, with "text", its state as the card reads it in
// the chosen language, after "status".
ordered_json Doc(const Device& d) {
  ordered_json record = ToJson(d);
  ordered_json out;
  // Copies the fields in their order and inserts "text" right after "status"; a record without a
  // status gets no text.
  for (auto it = record.begin(); it != record.end(); ++it) {
    out[it.key()] = std::move(it.value());
    if (it.key() == "status") out["text"] = DeviceSummaryText(d);
  }
  return out;
}
// Every other item type prints just its ToJson form.
template <class T>
ordered_json Doc(const T& item) {
  return ToJson(item);
}

// Print uses this for any result that has begin(), so each element goes through the matching Doc
// overload.
template <class T>
ordered_json ListJson(const std::vector<T>& items) {
  ordered_json arr = ordered_json::array();
  for (const auto& item : items)
    arr.push_back(Doc(item));
  return arr;
}

std::string LanguageOf(const Options& o) {
  return RunLanguage(o.lang);
}

// What to suggest after a usage error, in the run's language.
const char* TryHelp(const std::string& lang) {
  return lang == "it" ? "Prova 'velmo-cli --help'.\n" : "Try 'velmo-cli --help'.\n";
}

// The --lang given anywhere before a --help, which is read before the rest.
std::string LangFlag(const std::vector<std::string>& args) {
  // Stops before the last argument, since a trailing --lang has no value; an unsupported value is
  // skipped, which leaves the help language to the environment.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--lang" && (args[i + 1] == "en" || args[i + 1] == "it")) return args[i + 1];
  }
  return {};
}

void NeedArgs(const std::vector<std::string>& cmd, size_t min, size_t max) {
  // cmd[0] is the command name, so n counts only its arguments, e.g. {"device", "l4"} gives n = 1.
  const size_t n = cmd.size() - 1;
  if (n < min || n > max) throw UsageError{"wrong number of arguments for '" + cmd[0] + "'"};
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> current;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument by advancing i, so the loop skips it; at the end of the list it
    // throws instead.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
      return args[++i];
    };
    if (a == "--then") {
      if (current.empty()) throw UsageError{"--then without a command before it"};
      o.commands.push_back(std::move(current));
      current.clear();
    } else if (current.empty() && a == "--demo") {
      o.demo = true;
    } else if (current.empty() && a == "--lang") {
      o.lang = value();
      if (o.lang != "en" && o.lang != "it") throw UsageError{"--lang takes en or it"};
    } else if (current.empty() && a == "--timeout") {
      const std::string& v = value();
      int secs = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), secs);
      if (ec != std::errc() || p != v.data() + v.size() || secs <= 0) {
        throw UsageError{"--timeout needs a positive number of seconds"};
      }
      o.timeout = std::chrono::seconds(secs);
    } else if (current.empty() && a.starts_with("--")) {
      auto server = ParseServerOption(args, i, o.server);
      if (!server) throw UsageError{server.error().message};
      if (!*server) throw UsageError{"unknown option " + a};
    } else {
      current.push_back(a);
    }
  }
  // The last segment has no --then after it, so it is pushed here.
  if (!current.empty()) o.commands.push_back(std::move(current));
  if (o.commands.empty()) throw UsageError{"no command given"};
  // Exactly one backend must be chosen: giving both, or neither, is a usage error.
  if (o.demo && o.server.Given()) throw UsageError{"choose one backend: --demo or a server"};
  if (!o.demo && !o.server.Given()) throw UsageError{"choose a backend: --demo or --host/--port"};
  if (o.server.Given()) {
    if (auto r = CheckServerOptions(o.server); !r) throw UsageError{r.error().message};
  }
  return o;
}

class Runner {
 public:
  // The document the version command prints.
  using VersionFn = std::function<Result<std::string>(const Context&)>;
  // version is empty for the demo provider, and the version command then reports a usage error.
  Runner(Service& service, std::chrono::seconds timeout, std::ostream& out, VersionFn version)
      : service_(service), timeout_(timeout), out_(out), version_(std::move(version)) {}

  // Prints the command's document; returns the failure to report, if any.
  Result<> Run(const std::vector<std::string>& cmd) {
    const std::string& name = cmd[0];
    // Each command gets its own deadline of timeout_, counted from here, so chained commands do
    // not share one time budget.
    const Context ctx = Context::WithTimeout(Context::Background(), timeout_);
    if (name == "devices") {
      NeedArgs(cmd, 0, 0);
      return Print(service_.GetDevices(ctx));
    }
    if (name == "favorites") {
      NeedArgs(cmd, 0, 0);
      return Print(service_.GetFavoriteDevices(ctx));
    }
    if (name == "device") {
      NeedArgs(cmd, 1, 1);
      return Print(service_.GetDeviceByID(ctx, cmd[1]));
    }
    if (name == "category") {
      NeedArgs(cmd, 1, 1);
      return Print(service_.GetDevicesByCategory(ctx, cmd[1]));
    }
    if (name == "room") {
      NeedArgs(cmd, 1, 1);
      return Print(service_.GetDevicesByRoom(ctx, cmd[1]));
    }
    if (name == "type") {
      NeedArgs(cmd, 1, 1);
      return Print(service_.GetDevicesByType(ctx, cmd[1]));
    }
    // command parses its own flags and arguments, so no NeedArgs here.
    if (name == "command") return Command(ctx, cmd);
    if (name == "watch") {
      // At most three words: COUNT, plus --every and its value.
      NeedArgs(cmd, 0, 3);
      size_t limit = 0;
      int every = 5;
      // Accepts only a whole positive number; its type follows out, so the same check parses the
      // size_t COUNT and the int seconds.
      auto positive = [](const std::string& text, auto& out) {
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && p == text.data() + text.size() && out > 0;
      };
      for (size_t i = 1; i < cmd.size(); ++i) {
        if (cmd[i] == "--every") {
          if (i + 1 >= cmd.size() || !positive(cmd[++i], every) || every > 3600) {
            throw UsageError{"--every takes a number of seconds from 1 to 3600"};
          }
        } else if (limit != 0 || !positive(cmd[i], limit)) {
          throw UsageError{"COUNT must be a positive integer"};
        }
      }
      return Watch(ctx, limit, std::chrono::seconds(every));
    }
    if (name == "version") {
      NeedArgs(cmd, 0, 0);
      // Reported as a usage error rather than a failure, since the chosen backend itself rules the
      // command out.
      if (!version_) throw UsageError{"version needs a Domoticz server (--host and --port)"};
      auto document = version_(ctx);
      if (!document) return std::unexpected(std::move(document.error()));
      out_ << *document << '\n';
      return {};
    }
    if (name == "favorite") {
      NeedArgs(cmd, 2, 2);
      if (cmd[2] != "on" && cmd[2] != "off") throw UsageError{"favorite takes on or off"};
      // After a successful change the device is read back, so the printed record shows the new
      // favourite state.
      if (auto r = service_.SetFavorite(ctx, cmd[1], cmd[2] == "on"); !r) return r;
      return Print(service_.GetDeviceByID(ctx, cmd[1]));
    }
    if (name == "history") {
      NeedArgs(cmd, 1, 2);
      // Without LIMIT, 0 is passed to the service.
      int64_t limit = 0;
      if (cmd.size() == 3) {
        auto [p, ec] = std::from_chars(cmd[2].data(), cmd[2].data() + cmd[2].size(), limit);
        if (ec != std::errc() || p != cmd[2].data() + cmd[2].size()) {
          throw UsageError{"LIMIT must be an integer"};
        }
      }
      return Print(service_.GetDeviceHistory(ctx, cmd[1], limit));
    }
    if (name == "graph") {
      NeedArgs(cmd, 1, 2);
      // RANGE defaults to day; the device is read first because the graph call takes the record,
      // not its ID.
      const auto range = ParseGraphRange(cmd.size() == 3 ? cmd[2] : "day");
      if (!range) throw UsageError{"RANGE must be day, week, month or year"};
      auto device = service_.GetDeviceByID(ctx, cmd[1]);
      if (!device) return std::unexpected(std::move(device.error()));
      return Print(service_.GetDeviceGraph(ctx, *device, *range));
    }
    if (name == "energy") {
      NeedArgs(cmd, 0, 0);
      return Energy(ctx);
    }
    // The remaining commands go straight to the backend manager instead of through the Service.
    auto manager = service_.GetBackendManager();
    if (name == "groups") {
      NeedArgs(cmd, 0, 0);
      return Print(manager->GetGroups(ctx));
    }
    if (name == "vars") {
      NeedArgs(cmd, 0, 0);
      return Print(manager->GetUserVariables(ctx));
    }
    if (name == "var") {
      NeedArgs(cmd, 1, 1);
      return Print(manager->GetUserVariable(ctx, cmd[1]));
    }
    if (name == "var-set") {
      NeedArgs(cmd, 2, 2);
      auto current = manager->GetUserVariable(ctx, cmd[1]);
      // When the variable cannot be read, a record holding only the given ID is built, so the set
      // is still sent with the other fields empty.
      UserVariable v = current ? *current : UserVariable{cmd[1], "", {}, "", {}};
      v.Value = cmd[2];
      if (auto r = manager->SetUserVariable(ctx, v); !r) return r;
      return Print(manager->GetUserVariable(ctx, cmd[1]));
    }
    if (name == "var-add") {
      NeedArgs(cmd, 3, 3);
      int type = -1;
      auto [p, ec] = std::from_chars(cmd[2].data(), cmd[2].data() + cmd[2].size(), type);
      if (ec != std::errc() || p != cmd[2].data() + cmd[2].size() || type < 0 || type > 4) {
        throw UsageError{"TYPE must be a number from 0 to 4"};
      }
      // The ID is left empty; the name, the type cast from 0 to 4 and the value come from the
      // arguments.
      UserVariable v{"", cmd[1], static_cast<UserVariableType>(type), cmd[3], {}};
      if (auto r = manager->AddUserVariable(ctx, v); !r) return r;
      // Prints the whole list, so the added variable appears among the rest.
      return Print(manager->GetUserVariables(ctx));
    }
    if (name == "var-delete") {
      NeedArgs(cmd, 1, 1);
      if (auto r = manager->DeleteUserVariable(ctx, cmd[1]); !r) return r;
      return Print(manager->GetUserVariables(ctx));
    }
    throw UsageError{"unknown command '" + name + "'"};
  }

 private:
  // The server's energy settings, then its devices: only those named, in one read, or the whole
  // list for Velmo to choose from.
  Result<> Energy(const Context& ctx) {
    auto server = service_.GetEnergyRoles(ctx);
    if (!server) return std::unexpected(std::move(server.error()));
    // Only a configured, non-empty role set narrows the read to the named devices; otherwise every
    // device is fetched so that ChooseEnergyRoles can pick by kind.
    const bool named = server->configured && !server->Empty();
    auto devices =
        named ? service_.GetDevicesByIDs(ctx, server->DeviceIDs()) : service_.GetDevices(ctx);
    if (!devices) return std::unexpected(std::move(devices.error()));
    const EnergyRoles roles = ChooseEnergyRoles(*server, *devices);
    out_ << Dump(ToJson(ComputeEnergyOverview(roles, *devices))) << '\n';
    return {};
  }

  Result<> Command(const Context& ctx, const std::vector<std::string>& cmd) {
    DeviceCommand c;
    std::vector<std::string> positional;
    std::optional<std::string> passcode;
    // --pin and --passcode may appear anywhere among the words; every other word is positional:
    // ID, ACTION, VALUE and, for set_color, a brightness.
    for (size_t i = 1; i < cmd.size(); ++i) {
      if (cmd[i] == "--pin" || cmd[i] == "--passcode") {
        if (i + 1 >= cmd.size()) throw UsageError{cmd[i] + " needs a value"};
        if (cmd[i] == "--pin") {
          c.Params["pin"] = cmd[++i];
        } else {
          passcode = cmd[++i];
        }
      } else {
        positional.push_back(cmd[i]);
      }
    }
    const bool color = positional.size() >= 2 && positional[1] == core::action::kSetColor;
    // set_color allows a fourth word for brightness and other actions at most three, e.g. "l4
    // set_level 50 9" has four words and is rejected.
    if (positional.size() < 2 || positional.size() > (color ? 4u : 3u)) {
      throw UsageError{
          "usage: command ID ACTION [VALUE] [--pin PIN] [--passcode CODE]; "
          "command ID set_color '#rrggbb' [BRIGHTNESS]"};
    }
    c.DeviceID = positional[0];
    c.Action = positional[1];
    const std::string_view action = c.Action;
    const std::optional<std::string> typed =
        positional.size() >= 3 ? std::optional(positional[2]) : std::nullopt;
    // Only these actions take a value, and giving a value to any other action is a usage error, so
    // "l4 on 5" fails before anything is read.
    const bool needsValue = action == core::action::kSetLevel ||
                            action == core::action::kSetSetpoint ||
                            action == core::action::kSetValue || color;
    if (needsValue && !typed) {
      throw UsageError{c.Action + (color ? " needs a colour: '#rrggbb'" : " needs a value")};
    }
    if (!needsValue && typed) throw UsageError{c.Action + " takes no value"};

    // The device first: whether it takes this command at all, its levels, its setpoint's range,
    // whether it is protected. Nothing is sent unless all of it holds.
    auto device = service_.GetDeviceByID(ctx, c.DeviceID);
    if (!device) return std::unexpected(std::move(device.error()));
    // CheckAction refuses a command the device cannot take before any value is parsed, and the
    // function returns without sending.
    if (auto ok = core::CheckAction(*device, c); !ok) return ok;
    if (action == core::action::kSetLevel) {
      // The level is parsed against the device, which lets a selector take one of its level names.
      auto level = core::ParseLevel(*device, *typed);
      if (!level) return std::unexpected(std::move(level.error()));
      c.Value = *level;
    } else if (action == core::action::kSetSetpoint) {
      const core::SetpointRange r = core::SetpointRangeOf(*device);
      // Bounded by the device's setpoint range and read in the run's language, so "19,5" is
      // accepted in Italian.
      auto v = i18n::ParseTypedNumber(*typed, {r.min, r.max, false});
      if (!v) return std::unexpected(std::move(v.error()));
      c.Value = *v;
    } else if (color) {
      c.Value = *typed;
      // Brightness is 100 unless given; a given value is read as a number from 0 to 100 and
      // truncated to a whole number.
      int64_t brightness = 100;
      if (positional.size() == 4) {
        auto b = i18n::ParseTypedNumber(positional[3], {0, 100, true});
        if (!b) return std::unexpected(std::move(b.error()));
        brightness = static_cast<int64_t>(*b);
      }
      c.Params["brightness"] = brightness;
    } else if (typed) {
      // Other actions that take a value, such as set_value, go through ParseValue.
      c.Value = ParseValue(*typed);
    }
    // The finished command is checked again, now with its value, against the device before
    // sending.
    if (auto ok = core::CheckCommand(c, &*device); !ok) return ok;
    // A protected device needs a non-empty passcode; the command is rebuilt with it only after
    // every other check has passed.
    if (core::IsProtected(*device)) {
      if (!passcode || passcode->empty()) {
        return core::Failf("%q is protected: it needs its passcode (--passcode CODE)",
                           device->Name.empty() ? device->ID : device->Name);
      }
      c = core::WithPasscode(std::move(c), *device, *passcode);
    }
    if (auto r = service_.SendDeviceCommand(ctx, c); !r) return r;
    // The device is read back after sending, and that record is printed.
    return Print(service_.GetDeviceByID(ctx, c.DeviceID));
  }

  // Prints each change of the devices as one JSON document per line, until interrupted or
  // `limit` device changes (0: no limit): pushed over the server's socket while it is up, else
  // read every `every` by asking what changed since the last answer. A line says which way.
  Result<> Watch(const Context& ctx, size_t limit, std::chrono::seconds every) {
    auto provider = service_.GetBackendManager()->GetActiveProvider();
    if (!provider) return std::unexpected(std::move(provider.error()));
    // An unreachable server or a refused login fails now, not as a silent wait.
    if (auto r = service_.GetDevices(ctx); !r) return std::unexpected(std::move(r.error()));
    // mu guards way, changes, seen and baseline, which both feed callbacks and the waiting loop
    // below use.
    std::mutex mu;
    std::condition_variable cv;
    size_t changes = 0;
    enum class Way { Unknown, Push, Reads } way = Way::Unknown;
    std::unordered_map<std::string, uint64_t> seen;  // the last record of each device, as printed
    bool baseline = false;
    auto line = [this](const ordered_json& j) {
      out_ << j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) << '\n';
      out_.flush();
    };
    // Prints the switch to periodic reads only once, so a disconnection while already reading
    // prints nothing; a null why, when there is no push channel at all, gives a "polling" line
    // instead of "disconnected".
    auto reads = [&](const Error* why) {
      if (way == Way::Reads) return;
      way = Way::Reads;
      ordered_json j{{"event", why ? "disconnected" : "polling"}};
      if (why) j["error"] = why->message;
      j["listening"] = "lastupdate";
      j["every_seconds"] = every.count();
      line(j);
    };
    auto changed = [&](const Device& d) {
      // Compares a fingerprint of the whole record with the one last seen, so an unchanged device
      // that is read again prints nothing; a device first seen after the baseline prints at once.
      const uint64_t print = DeviceFingerprint(d);
      auto [it, fresh] = seen.try_emplace(d.ID, print);
      if (!fresh && it->second == print) return;  // read again, not changed
      it->second = print;
      // Once limit lines are out, later changes are still recorded in seen but not printed, and
      // the wait below can end.
      if (limit != 0 && changes >= limit) return;
      line({{"event", "device"}, {"device", Doc(d)}});
      ++changes;
    };

    FeedOptions options;
    options.pollInterval = every;
    DeviceFeed feed(*provider, options);
    // Runs under mu: going up prints "connected" once for each switch to push, going down prints
    // the reads line, and either one wakes the waiting loop.
    feed.SetChannelObserver([&](bool up, const Error* why) {
      std::lock_guard lock(mu);
      if (!up) {
        reads(why);
      } else if (way != Way::Push) {
        way = Way::Push;
        line({{"event", "connected"}, {"listening", "push"}});
      }
      cv.notify_all();
    });
    feed.SetListener([&](const FeedChange& change) {
      std::lock_guard lock(mu);
      // The first whole list sets the baseline without printing; later whole lists are compared
      // device by device, and partial changes only for their changed records.
      if (change.all && !baseline) {
        // The first whole list is where changes count from.
        for (const Device& d : *change.all)
          seen.insert_or_assign(d.ID, DeviceFingerprint(d));
        baseline = true;
      } else if (change.all) {
        for (const Device& d : *change.all)
          changed(d);
      } else {
        for (const Device& d : change.changed)
          changed(d);
      }
      cv.notify_all();
    });
    feed.Start();
    // With no push channel the polling line is printed here, under the same lock the callbacks
    // use.
    if (!feed.HasPushChannel()) {
      std::lock_guard lock(mu);
      reads(nullptr);
    }
    // Reset, so an interrupt from an earlier watch in the same process does not end this one at
    // once.
    gInterrupted = 0;
    // The captureless lambdas convert to plain function pointers and only set the sig_atomic_t
    // flag.
    auto previousInt = std::signal(SIGINT, [](int) { gInterrupted = 1; });
    auto previousTerm = std::signal(SIGTERM, [](int) { gInterrupted = 1; });
    {
      std::unique_lock lock(mu);
      while (gInterrupted == 0 && (limit == 0 || changes < limit)) {
        // Wakes on each notification and at least every 200 ms, because a signal handler cannot
        // notify the condition variable; the flag is checked on each wake.
        cv.wait_for(lock, std::chrono::milliseconds(200));
      }
    }
    // The previous handlers are restored before returning, so later commands and the caller get
    // them back.
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    return {};
  }

  template <class T>
  Result<> Print(Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    // Containers, meaning anything with begin(), print as an array; single records print as one
    // document.
    if constexpr (requires { r->begin(); }) {
      out_ << Dump(ListJson(*r)) << '\n';
    } else {
      out_ << Dump(Doc(*r)) << '\n';
    }
    return {};
  }

  Service& service_;
  std::chrono::seconds timeout_;
  std::ostream& out_;
  VersionFn version_;
};

// fingerprint must be the whole invocation, one command with no arguments, and it needs server
// options; --demo alone is refused by the second check.
int Fingerprint(const Options& opts, std::ostream& out, std::ostream& err) {
  if (opts.commands.size() != 1 || opts.commands.front().size() != 1) {
    err << "velmo-cli: fingerprint takes no arguments and is the only command\n"
        << TryHelp(LanguageOf(opts));
    return kExitUsage;
  }
  if (!opts.server.Given()) {
    err << "velmo-cli: fingerprint needs a server (--host and --port, or --backend)\n"
        << TryHelp(LanguageOf(opts));
    return kExitUsage;
  }
  return PrintFingerprint(opts.server, opts.timeout, out, err);
}

// Matches exactly "devices --cached" with nothing else; Run checks every chained command, so a
// cached read anywhere in a chain is routed here and refused unless it stands alone.
bool WantsCached(const std::vector<std::string>& cmd) {
  return cmd.size() == 2 && cmd[0] == "devices" && cmd[1] == "--cached";
}

// The backend's snapshot as the desktop application wrote it; the server is not contacted.
int CachedDevices(const Options& opts, std::ostream& out, std::ostream& err) {
  auto usage = [&](std::string_view message) {
    err << "velmo-cli: " << message << "\nTry 'velmo-cli --help'.\n";
    return kExitUsage;
  };
  if (opts.commands.size() != 1) return usage("devices --cached must be the only command");
  if (opts.server.backendID.empty()) {
    return usage("devices --cached reads the snapshot of a configured backend: use --backend ID");
  }
  // The host and port resolved from the options are passed to ReadSnapshot with an empty version,
  // and its failures are reported as ordinary errors.
  auto where = AddressOf(opts.server);
  auto storage = config::DesktopStorageLocations();
  if (!where || !storage) {
    err << (!where ? where.error() : storage.error()).message << '\n';
    return kExitError;
  }
  auto snap = snapshot::ReadSnapshot(storage->storageDir, opts.server.backendID,
                                     {where->host, where->port, ""});
  if (!snap) {
    err << snap.error().message << '\n';
    return kExitError;
  }
  ordered_json j;
  // as_of is the time the snapshot was taken, in RFC 3339 form.
  j["as_of"] = snap->TakenAt.RFC3339();
  j["server"] = {
      {"host", snap->Server.Host}, {"port", snap->Server.Port}, {"version", snap->Server.Version}};
  j["devices"] = ListJson(snap->Devices);
  out << Dump(j) << '\n';
  return 0;
}

}  // namespace

std::string RunLanguage(std::string_view flag, const std::function<const char*(const char*)>& env) {
  // An explicit en or it wins; any other flag value, the empty one included, falls through to the
  // environment.
  if (flag == "en" || flag == "it") return std::string(flag);
  // The first of these that is set decides, as for any program's messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = env(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string_view locale(v);
    // e.g. LANG=it_IT.UTF-8 or plain "it" gives Italian; a set variable holding any other locale,
    // such as C, gives English and ends the search.
    return locale == "it" || locale.starts_with("it_") || locale.starts_with("it.") ? "it" : "en";
  }
  return "en";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Help is handled before parsing, so its language comes only from a valid --lang and the
  // environment; -h anywhere, even as a command's argument, shows help.
  const std::string helpLang = RunLanguage(LangFlag(args));
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      const size_t demo = mock::generateMockDevices().size();
      if (helpLang == "it") {
        out << Format(kUsageIt, demo) << kServerUsageIt << kUsageRestIt;
      } else {
        out << Format(kUsage, demo) << kServerUsage << kUsageRest;
      }
      return 0;
    }
  }
  // config is recognised only as the very first word and runs without a backend.
  if (!args.empty() && args[0] == "config") {
    return RunConfigCommand({args.begin() + 1, args.end()}, out, err);
  }
  Options opts;
  try {
    opts = ParseOptions(args);
  } catch (const UsageError& e) {
    err << "velmo-cli: " << e.message << "\n" << TryHelp(helpLang);
    return kExitUsage;
  }

  // Only the first command is checked here; Fingerprint itself refuses chains and arguments.
  if (opts.commands.front().front() == "fingerprint") return Fingerprint(opts, out, err);
  if (std::ranges::any_of(opts.commands, WantsCached)) return CachedDevices(opts, out, err);

  // The language of this run only: the tool also runs inside other programs' processes (tests).
  struct Language {
    // previous is initialised before the constructor body runs, so the old language is saved
    // before SetLanguage replaces it.
    std::string previous = i18n::CurrentLanguage();
    explicit Language(const std::string& code) { i18n::SetLanguage(code); }
    ~Language() { i18n::SetLanguage(previous); }
  } language(LanguageOf(opts));

  auto manager = NewManager();
  std::string id = "mock";
  ProviderPtr provider;
  Runner::VersionFn version;
  if (opts.server.Given()) {
    auto server = MakeServerProvider(opts.server, opts.timeout);
    if (!server) {
      err << server.error().message << '\n';
      return kExitError;
    }
    id = server->id;
    // Captured before server->provider is moved out a few lines below; the reverse order would
    // capture a moved-from handle.
    version = [p = server->provider](const Context& ctx) -> Result<std::string> {
      auto answer = p->ServerVersion(ctx);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return VersionDocument(*answer, domoticz::LoginWayName(p->LoginMethod()));
    };
    provider = std::move(server->provider);
  } else {
    provider = mock::NewProvider();
  }
  if (auto r = manager->RegisterProvider(id, provider); !r) {
    err << r.error().message << '\n';
    return kExitError;
  }
  if (auto r = manager->SetActiveProvider(id); !r) {
    err << r.error().message << '\n';
    return kExitError;
  }
  const Context connectCtx = Context::WithTimeout(Context::Background(), opts.timeout);
  if (auto r = provider->Connect(connectCtx); !r) {
    err << r.error().message << '\n';
    // A certificate that nobody vouches for gets an extra hint printed after the message.
    if (r.error().Is(net::kCertificateUntrusted)) UntrustedHint(opts.server, opts.timeout, err);
    return kExitError;
  }
  // A session the server opened for this run ends with it, however the commands end.
  struct LogOut {
    ProviderPtr provider;
    // Disconnect's result is ignored; the guard is created only after a successful Connect, so
    // only a connected provider is disconnected.
    ~LogOut() { (void)provider->Disconnect(); }
  } logOut{provider};
  Service service(manager);
  Runner runner(service, opts.timeout, out, std::move(version));
  for (const auto& cmd : opts.commands) {
    try {
      // The first failing command stops the chain, and the documents printed by earlier commands
      // stay on the output.
      if (auto r = runner.Run(cmd); !r) {
        err << r.error().message << '\n';
        return kExitError;
      }
    } catch (const UsageError& e) {
      err << "velmo-cli: " << e.message << "\n" << TryHelp(helpLang);
      return kExitUsage;
    }
    // Flushed after each command, so its document is out before the next command starts.
    out.flush();
  }
  return 0;
}

}  // namespace velmo::cli
