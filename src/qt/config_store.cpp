/*
 * Implements ConfigStore::Change. The edit runs on the configuration writer's single thread
 * against the shared Saved copy, which moves on only after a write succeeds. The outcome is then
 * posted to the UI thread, where a saved configuration replaces current_, clears damaged_ and
 * emits Changed().
 */
#include "qt/config_store.h"

#include <QPointer>

#include <utility>

#include "qt/config_writer.h"

namespace velmo::qt {

// Only the writer's single thread reads or writes this after construction.
struct ConfigStore::Saved {
  config::AppConfig config;
};

ConfigStore::ConfigStore(config::AppStorage& storage, config::LoadResult loaded, QObject* parent)
    : QObject(parent),
      storage_(storage),
      current_(loaded.config),
      damaged_(loaded.error.has_value()),
      saved_(std::make_shared<Saved>(Saved{std::move(loaded.config)})) {}

ConfigStore::~ConfigStore() = default;

void ConfigStore::Change(Edit edit, Scope scope, QObject* context, Done done,
                         std::function<void(config::AppStorage&)> afterSave) {
  struct Outcome {
    core::Result<> result;
    std::optional<config::AppConfig> saved;
  };
  QPointer<QObject> guard(context);
  QueueConfigWrite(
      [saved = saved_, storage = &storage_, edit = std::move(edit), scope,
       afterSave = std::move(afterSave)]() -> Outcome {
        // Building on the writer's copy rather than current_ lets a change asked for before the
        // previous one landed still include it.
        config::AppConfig next = saved->config;
        edit(next);
        core::Result<> r = scope == Scope::WithPasswords ? next.Save(*storage)
                                                         : next.SaveGeneralSettings(*storage);
        // On failure the Saved copy stays as the file was last written, and afterSave does not
        // run.
        if (!r) return {std::move(r), std::nullopt};
        if (afterSave) afterSave(*storage);
        saved->config = next;
        return {std::move(r), std::move(next)};
      },
      this,
      [this, guard, hasContext = context != nullptr, done = std::move(done)](Outcome out) {
        if (out.saved) {
          current_ = std::move(*out.saved);
          damaged_ = false;
          emit Changed();
        }
        if (done && hasContext && guard) done(out.result);
      });
}

}  // namespace velmo::qt
