/*
 * Guesses energy roles from device metadata alone. One pass takes the first grid, gas and water
 * meter and collects solar candidates into two lists. Meters declared as producing outrank devices
 * that only look solar by type or name. Exactly one candidate wins, while several set
 * solarUncertain. ChooseEnergyRoles uses this guess only when the server's roles are unconfigured
 * or empty.
 */
#include "energy/energy_guess.h"

#include <string>
#include <vector>

#include "models/value.h"

namespace velmo::core {

namespace {

std::string_view KindOf(const Device& d) {
  const std::string* kind = TextOf(d.Metadata, meta::kMeterKind);
  return kind ? std::string_view(*kind) : std::string_view();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Solar words anywhere in the name; "pv" only as a word of its own.
bool NameSpeaksOfSolar(std::string_view name) {
  const std::string n = Lower(name);
  for (std::string_view w : {"solar", "solaire", "photovolt", "fotovolt", "zonnepan"}) {
    if (n.find(w) != std::string::npos) return true;
  }
  // "pv roof" and "roof-pv" match, while "pvc" and "spv" do not: after lowercasing, both
  // neighbours must fall outside a-z and 0-9.
  for (size_t at = n.find("pv"); at != std::string::npos; at = n.find("pv", at + 1)) {
    const bool before = at == 0 || !IsAlnum(n[at - 1]);
    const bool after = at + 2 >= n.size() || !IsAlnum(n[at + 2]);
    if (before && after) return true;
  }
  return false;
}

}  // namespace

EnergyRoles GuessEnergyRoles(std::span<const Device> devices) {
  EnergyRoles roles;
  std::vector<const Device*> producing, named;
  for (const Device& d : devices) {
    const std::string_view kind = KindOf(d);
    if (kind == meterkind::kGrid) {
      if (roles.grid.empty()) roles.grid = d.ID;
    } else if (kind == meterkind::kGas) {
      if (roles.gas.empty()) roles.gas = d.ID;
    } else if (kind == meterkind::kWater) {
      if (roles.water.empty()) roles.water = d.ID;
    } else if (kind == meterkind::kProduction) {
      producing.push_back(&d);
    } else if (d.Type == types::kSolar ||
               (kind == meterkind::kElectricity && NameSpeaksOfSolar(d.Name))) {
      named.push_back(&d);
    }
  }
  // The named list counts only when no meter is declared producing. With zero candidates, solar
  // stays empty and solarUncertain stays false.
  const auto& candidates = producing.empty() ? named : producing;
  if (candidates.size() == 1) {
    roles.solar = candidates.front()->ID;
  } else if (candidates.size() > 1) {
    roles.solarUncertain = true;
  }
  return roles;
}

EnergyRoles ChooseEnergyRoles(const EnergyRoles& server, std::span<const Device> devices) {
  if (server.configured && !server.Empty()) return server;
  EnergyRoles guess = GuessEnergyRoles(devices);
  // The server's water unit is kept even when its roles are set aside.
  guess.waterInLitres = server.waterInLitres;
  return guess;
}

}  // namespace velmo::core
