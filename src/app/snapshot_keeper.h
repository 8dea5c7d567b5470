// Keeps each server's last known state on disk and gives it back at the next start: the feed
// asks it for the remembered list of the backend it starts for (read before any request), and
// every list the server told goes to that backend's writer, which writes it on its own worker at
// most once every few seconds and once more on quit. The demo keeps none.
#pragma once

#include <QObject>

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "backend/device_feed.h"
#include "snapshot/snapshot_writer.h"

namespace velmo::qt {
class ConfigStore;
class DeviceStore;
}  // namespace velmo::qt
namespace velmo::core {
class Service;
}

namespace velmo::app {

class SnapshotKeeper : public QObject {
  Q_OBJECT

 public:
  SnapshotKeeper(std::string folder, qt::ConfigStore& config, qt::DeviceStore* store,
                 std::shared_ptr<core::Service> service, QObject* parent = nullptr);
  // Writes what is pending.
  ~SnapshotKeeper() override;

  // The remembered list of a configured server, or null (none, unreadable, another server's:
  // logged in one line). Any thread.
  std::shared_ptr<const core::FeedSeed> SeedFor(const std::string& backendID) const;
  // Starts reading a server's remembered list on a worker, for the next SeedFor of that backend:
  // the start reads it while the window is built.
  void ReadAhead(const std::string& backendID);
  // Writes what is pending now (quitting).
  void Flush();

 private:
  void fed(const core::FeedChange& change);
  static std::shared_ptr<const core::FeedSeed> Read(const std::string& folder,
                                                    const std::string& backendID,
                                                    const snapshot::ServerIdentity& server);

  const std::string folder_;
  qt::ConfigStore& config_;
  std::shared_ptr<core::Service> service_;
  std::string writerFor_;
  snapshot::ServerIdentity server_;  // writer_'s, as last told
  std::unique_ptr<snapshot::SnapshotWriter> writer_;
  mutable std::mutex aheadMutex_;
  std::string aheadFor_;
  // Taken by the first SeedFor of aheadFor_.
  mutable std::future<std::shared_ptr<const core::FeedSeed>> ahead_;
};

}  // namespace velmo::app
