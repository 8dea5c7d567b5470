// AppStorage for tests: a fresh temporary folder (removed with the object) and in-memory
// preferences. A second storage can share the folder under another identifier.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "config/app_storage.h"

namespace velmo::test {

class TempStorage : public config::AppStorage {
 public:
  explicit TempStorage(std::string id = config::kAppID) : id_(std::move(id)), owner_(true) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  // Same folder as `other` (which keeps owning it), own identifier and preferences.
  TempStorage(const TempStorage& other, std::string id)
      : dir_(other.dir_), id_(std::move(id)), owner_(false) {}
  // A folder another process made (and will delete), its own identifier.
  struct Existing {
    std::string dir;
  };
  explicit TempStorage(Existing existing, std::string id = config::kAppID)
      : dir_(std::move(existing.dir)), id_(std::move(id)), owner_(false) {}
  TempStorage(const TempStorage&) = delete;
  TempStorage& operator=(const TempStorage&) = delete;
  ~TempStorage() override {
    if (owner_) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string StorageDir() const override { return dir_; }
  std::string UniqueID() const override { return id_; }
  std::string Preference(const std::string& key) const override {
    std::lock_guard l(mu_);
    auto it = prefs_.find(key);
    return it == prefs_.end() ? std::string() : it->second;
  }
  void SetPreference(const std::string& key, const std::string& value) override {
    std::lock_guard l(mu_);
    prefs_[key] = value;
  }
  void RemovePreference(const std::string& key) override {
    std::lock_guard l(mu_);
    prefs_.erase(key);
  }

  bool HasPreference(const std::string& key) const {
    std::lock_guard l(mu_);
    return prefs_.contains(key);
  }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
  std::string id_;
  bool owner_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> prefs_;
};

}  // namespace velmo::test
