/*
 * Implements the `config` subcommand over a file-backed app storage built from the desktop storage
 * locations. "path" prints the storage directory, config file and preferences file as JSON. "show"
 * loads the config, encodes it with passwords masked, and tags each backend with where its
 * password is kept.
 */
#include "config_commands.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "config/app_config.h"
#include "config/file_app_storage.h"
#include "config/password_store.h"

namespace velmo::cli {

using namespace velmo::config;

int RunConfigCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Exactly one word, show or path, is accepted; no arguments is also a usage error.
  if (args.size() != 1 || (args[0] != "show" && args[0] != "path")) {
    err << "velmo-cli: usage: config show|path\n"
        << "Try 'velmo-cli --help'.\n";
    return kExitUsage;
  }
  auto where = DesktopStorageLocations();
  if (!where) {
    err << where.error().message << '\n';
    return kExitError;
  }
  FileAppStorage app(*where);

  if (args[0] == "path") {
    nlohmann::ordered_json j;
    j["storage_dir"] = app.StorageDir();
    j["config_file"] = ConfigPath(app);
    // An empty preferences path prints as JSON null rather than "".
    j["preferences_file"] = where->preferencesFile.empty()
                                ? nlohmann::ordered_json(nullptr)
                                : nlohmann::ordered_json(where->preferencesFile);
    // The replace handler makes invalid UTF-8 in paths print as replacement characters instead of
    // throwing.
    out << j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) << '\n';
    return 0;
  }

  // As the application loads it: a damaged file shows the defaults, and the error is reported.
  auto [cfg, loadErr] = Load(app);
  auto text = EncodeConfig(cfg, /*maskPasswords=*/true);
  if (!text) {
    err << text.error().message << '\n';
    return kExitError;
  }
  // Beside each backend, where its password is kept: the place, never the password.
  auto shown = nlohmann::ordered_json::parse(*text);
  std::unique_ptr<PasswordStore> store;
  for (auto& entry : shown["backends"]) {
    // Opened lazily, so a config with no backends never opens the password store.
    if (!store) store = OpenPasswordStore(app);
    const std::string id = entry.value("id", "");
    const PasswordLocation where = store->Where(id);
    // No stored entry but a password key in the encoded config means it lives in the config file.
    const bool inConfig = where == PasswordLocation::kNone && entry.contains("password");
    entry["password_stored_in"] = inConfig ? "config_file" : PasswordLocationName(where);
  }
  out << shown.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) << '\n';
  // The JSON is printed before the load error is reported.
  if (loadErr) {
    err << loadErr->message << '\n';
    return kExitError;
  }
  return 0;
}

}  // namespace velmo::cli
