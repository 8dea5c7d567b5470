// The device pages' world for widget tests: a service over one provider with its feed, the store
// it feeds, the one model over the store and the controller of the cards, and a window for the
// dialogs. Sync() reads the provider again and waits until the store shows the answer.
#pragma once

#include <QTest>
#include <QWidget>

#include "backend/service.h"
#include "components/device_list_model.h"
#include "qt/device_store.h"
#include "ui/pages/device_controls.h"
#include "ui_support.h"

namespace velmo::test {

struct DeviceHarness {
  core::ServicePtr service;
  QWidget window;
  qt::DeviceStore store;
  components::DeviceListModel model{&store};
  ui::DeviceControls controls{&store, service, [this]() -> QWidget* { return &window; }};

  // `connect`: the provider is connected first, as the application does at start.
  explicit DeviceHarness(core::ProviderPtr provider, core::FeedOptions options = {},
                         bool connect = true)
      : service(ServiceOver(std::move(provider), connect)) {
    controls.SetReadBackDelay(0);
    store.Attach(service, options);
    Settle();
  }
  ~DeviceHarness() {
    // The dialogs and panels go before the store they show.
    qt::BackgroundPool().waitForDone();
  }

  // Waits until the feed's first word has reached the store.
  void Settle() {
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return store.state() != qt::DeviceStore::State::Loading; }, 5000));
    SettleBackground();
  }
  // Reads the whole list again and waits until the store has taken the answer. Commands on
  // their way may stay there (a test may hold them at a gate).
  void Sync() {
    QCoreApplication::sendPostedEvents();
    auto feed = service->Feed();
    ASSERT_TRUE(feed);
    const uint64_t before = feed->Version();
    feed->RefreshNow(true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return feed->Version() > before && store.version() >= feed->Version(); }, 5000));
    QCoreApplication::sendPostedEvents();
  }
};

}  // namespace velmo::test
