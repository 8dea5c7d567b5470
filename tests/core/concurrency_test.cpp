// Many threads at once against the shared backend pieces. Run under ThreadSanitizer to find
// races; the assertions catch lost updates.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "errorlog/error_log.h"
#include "i18n/registry.h"

using namespace velmo::core;
using namespace std::chrono_literals;

TEST(Concurrency, ManagerServiceDemoProviderAndErrorLogUnderLoad) {
  // Each call builds a complete manager with two connected mock providers and "a" active. The
  // switcher thread uses it to replace the service's manager while the readers run.
  auto makeManager = [] {
    auto m = NewManager();
    auto a = std::make_shared<velmo::mock::MockProvider>();
    auto b = std::make_shared<velmo::mock::MockProvider>();
    EXPECT_TRUE(m->RegisterProvider("a", a));
    EXPECT_TRUE(m->RegisterProvider("b", b));
    EXPECT_TRUE(m->ConnectAll(Context()).empty());
    EXPECT_TRUE(m->SetActiveProvider("a"));
    return m;
  };
  auto first = makeManager();
  // Provider "a" of the first manager, cast back to MockProvider so the writers can call it
  // directly, bypassing the service.
  auto toggled = std::dynamic_pointer_cast<velmo::mock::MockProvider>(*first->GetProvider("a"));
  Service service(first);
  velmo::errorlog::ErrorLog log;
  std::atomic<int> notices{0};
  log.SetOnChange([&] { notices.fetch_add(1); });

  // Two writers of 400 toggles each make 800, an even number. Each writer's last favourite write
  // has i = 399, which is odd, so l3 ends unfavourited.
  constexpr int kToggles = 400;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Two writers toggle the same device on one provider directly: an even total leaves it as it was.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kToggles; ++i) {
        ASSERT_TRUE(toggled->SendCommand(Context(), {"l4", "toggle", {}, {}}));
        ASSERT_TRUE(toggled->SetFavorite(Context(), "l3", i % 2 == 0));
      }
    });
  }
  // Readers through the service while the manager is switched and replaced.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        auto all = service.GetDevices(Context());
        if (all) {
          // Whichever manager or provider is current at that moment, a successful read must return
          // the whole demo list of 42 devices.
          EXPECT_EQ(all->size(), 42u);
        }
        (void)service.GetDevicesByCategory(Context(), "light");
        (void)service.GetDeviceHistory(Context(), "l1", 3);
        (void)service.RefreshInterval();
        (void)velmo::i18n::T("nav.home");
        log.Add("refresh");
        (void)log.Entries();
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      auto m = service.GetBackendManager();
      (void)m->SetActiveProvider(i % 2 ? "a" : "b");
      service.SetRefreshInterval(std::chrono::seconds(1 + i % 5));
      if (i % 50 == 0) service.ReplaceBackendManager(makeManager());
      log.ClearSince(Instant::Now());
      velmo::i18n::SetLanguage(i % 2 ? "it" : "en");
      UserVariable v{"", "v", UserVariableType::String, "x", {}};
      (void)m->AddUserVariable(Context(), v);
      auto vars = m->GetUserVariables(Context());
      if (vars && !vars->empty()) (void)m->DeleteUserVariable(Context(), vars->back().ID);
    }
  });
  // Threads 0 and 1 are the writers and the last one is the switcher. stop is set only after those
  // have finished, so the readers run for the whole test.
  for (size_t i = 0; i < 2; ++i)
    threads[i].join();
  threads.back().join();
  stop = true;
  // The readers are at indices 2 and 3; the condition i + 1 < size leaves out the switcher, which
  // has already been joined.
  for (size_t i = 2; i + 1 < threads.size(); ++i)
    threads[i].join();
  velmo::i18n::SetLanguage("en");

  // An even number of toggles leaves l4 as it started, "off", which holds only if no toggle was
  // lost to a race.
  EXPECT_EQ((*toggled->GetDevice(Context(), "l4")).Status, "off");
  EXPECT_FALSE((*toggled->GetDevice(Context(), "l3")).Favorite);
  // With two readers adding entries continuously, the log still holds no more than kMaxEntries.
  EXPECT_LE(log.Entries().size(), velmo::errorlog::ErrorLog::kMaxEntries);
  EXPECT_GT(notices.load(), 0);
  velmo::mock::ResetMockUserVariables();
}
