#include "app/memory.h"

#include <atomic>
#include <chrono>

#include "app/background.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo::app {

void TuneAllocator() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it after the first large free, which would
  // move later large blocks into the heap where they are never returned.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  // Worker threads share two arenas instead of each growing its own.
  mallopt(M_ARENA_MAX, 2);
#endif
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  using Clock = std::chrono::steady_clock;
  static std::atomic<Clock::rep> last{0};
  const auto now = Clock::now().time_since_epoch().count();
  const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(5)).count();
  auto prev = last.load();
  if (prev != 0 && now - prev < gap) return;
  if (!last.compare_exchange_strong(prev, now)) return;
  RunInBackground([] { malloc_trim(0); });
#endif
}

void RunDisposal(std::function<void()> drop) { RunInBackground(std::move(drop)); }

}  // namespace velmo::app
