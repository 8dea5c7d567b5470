#include "app/snapshot_keeper.h"

#include "backend/service.h"
#include "config/app_config.h"
#include "qt/config_store.h"
#include "qt/device_store.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_file.h"
#include "util/log.h"

namespace velmo::app {

namespace {

// The server a configured Domoticz backend names, or nothing (the demo, an unknown ID).
std::optional<snapshot::ServerIdentity> ServerOf(const config::AppConfig& cfg,
                                                 const std::string& id) {
  for (const auto& b : cfg.Backends) {
    if (b.ID == id && b.Type == config::kBackendTypeDomoticz)
      return snapshot::ServerIdentity{b.Host, b.Port, {}};
  }
  return std::nullopt;
}

}  // namespace

SnapshotKeeper::SnapshotKeeper(std::string folder, qt::ConfigStore& config, qt::DeviceStore* store,
                               std::shared_ptr<core::Service> service, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), config_(config), service_(std::move(service)) {
  connect(store, &qt::DeviceStore::fed, this, &SnapshotKeeper::fed);
}

SnapshotKeeper::~SnapshotKeeper() = default;

std::shared_ptr<const core::FeedSeed> SnapshotKeeper::SeedFor(const std::string& backendID) const {
  {
    std::lock_guard lock(aheadMutex_);
    if (ahead_.valid() && aheadFor_ == backendID) return ahead_.get();
  }
  const auto server = ServerOf(config_.Current(), backendID);
  if (!server) return nullptr;
  return Read(folder_, backendID, *server);
}

void SnapshotKeeper::ReadAhead(const std::string& backendID) {
  const auto server = ServerOf(config_.Current(), backendID);
  if (!server) return;
  std::lock_guard lock(aheadMutex_);
  aheadFor_ = backendID;
  ahead_ = std::async(std::launch::async, [folder = folder_, backendID, server = *server] {
    return Read(folder, backendID, server);
  });
}

std::shared_ptr<const core::FeedSeed> SnapshotKeeper::Read(const std::string& folder,
                                                           const std::string& backendID,
                                                           const snapshot::ServerIdentity& server) {
  auto read = snapshot::ReadSnapshot(folder, backendID, server);
  if (!read) {
    if (!read.error().Is(snapshot::kNoSnapshot)) {
      core::Logf("WARN: istantanea di %s ignorata: %v", backendID, read.error());
    }
    return nullptr;
  }
  auto seed = std::make_shared<core::FeedSeed>();
  seed->devices = std::move(read->Devices);
  seed->rooms = std::move(read->Rooms);
  seed->asOf = read->TakenAt;
  return seed;
}

void SnapshotKeeper::fed(const core::FeedChange& change) {
  // A remembered list is already on disk; only what the server told is kept.
  if (change.asOf || !change.all) return;
  const auto manager = service_->GetBackendManager();
  const std::string active = manager->ActiveProviderID();
  if (active != writerFor_) {
    writer_.reset();  // writes what the last server left pending
    writerFor_ = active;
    if (auto server = ServerOf(config_.Current(), active)) {
      server_ = *server;
      writer_ = std::make_unique<snapshot::SnapshotWriter>(folder_, active, server_);
    }
  }
  if (!writer_) return;
  // The version the server gave when it was connected, for whoever reads the file. A connection
  // is followed by a whole read: pushes, many a second, need not ask.
  if (change.whole) {
    if (auto provider = manager->GetActiveProvider()) {
      if (std::string version = (*provider)->KnownVersion(); version != server_.Version) {
        server_.Version = std::move(version);
        writer_->SetServer(server_);
      }
    }
  }
  writer_->SetDevices(change.all);
  if (change.rooms) writer_->SetRooms(*change.rooms);
}

void SnapshotKeeper::Flush() {
  if (writer_) (void)writer_->Flush();
}

}  // namespace velmo::app
