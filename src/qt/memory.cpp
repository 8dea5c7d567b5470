#include "qt/memory.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "qt/background.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo::qt {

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
  // Coalesced: one trim a second after a burst of loads and refreshes, and at most one every
  // ten seconds, since a trim holds each heap's lock while it walks it.
  using Clock = std::chrono::steady_clock;
  static std::atomic<bool> pending{false};
  static Clock::time_point last;  // UI thread only
  if (pending.exchange(true)) return;
  const auto wait = std::max(std::chrono::milliseconds(1000),
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 last + std::chrono::seconds(10) - Clock::now()));
  QTimer::singleShot(wait, QCoreApplication::instance(), [] {
    last = Clock::now();
    pending.store(false);
    RunInBackground([] { malloc_trim(0); });
  });
#endif
}

void RunDisposal(std::function<void()> drop) {
  RunInBackground(std::move(drop));
}

}  // namespace velmo::qt
