// The configuration in force, held for the UI thread, and the one way to change it.
//
// The file is read once, at start-up. Every change is a step applied on the configuration
// writer's thread to the configuration as last saved, written, and only then handed to the UI
// thread as the new one in force, in the order the changes were asked for. So the UI thread never
// opens the file (nor decrypts a password), and two changes asked for in quick succession both
// land.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "config/app_config.h"
#include "config/app_storage.h"
#include "util/error.h"

namespace velmo::qt {

class ConfigStore final : public QObject {
  Q_OBJECT
 public:
  using Edit = std::function<void(config::AppConfig&)>;
  using Done = std::function<void(const core::Result<>&)>;
  // What a change writes: the file alone, or the file and every backend password beside it.
  enum class Scope { General, WithPasswords };

  // `loaded` is the start-up read of `storage`, which must outlive the store.
  ConfigStore(config::AppStorage& storage, config::LoadResult loaded, QObject* parent = nullptr);
  ~ConfigStore() override;

  // The configuration as last saved (or read at start). UI thread.
  const config::AppConfig& Current() const { return current_; }
  // The file could not be read at start-up and no change has replaced it since: steps that must
  // not overwrite it with the defaults (the daily check's date) leave it alone.
  bool Damaged() const { return damaged_; }

  // Applies `edit` to the configuration as last saved and writes it; when that worked,
  // `afterSave` runs on the writer's thread, then Current() changes and Changed() is emitted.
  // `done` gets the outcome on the UI thread unless `context` is gone by then (no context: no
  // call). Call on the UI thread.
  void Change(Edit edit, Scope scope, QObject* context = nullptr, Done done = {},
              std::function<void(config::AppStorage&)> afterSave = {});

 signals:
  void Changed();

 private:
  struct Saved;
  config::AppStorage& storage_;
  config::AppConfig current_;
  bool damaged_ = false;
  // The writer thread's copy: what the file holds after the last successful write.
  std::shared_ptr<Saved> saved_;
};

}  // namespace velmo::qt
