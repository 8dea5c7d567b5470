#include "app/memory.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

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
  // Coalesced: one trim a second after a burst of loads and refreshes, on a worker.
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  QTimer::singleShot(1000, QCoreApplication::instance(), [] {
    pending.store(false);
    RunInBackground([] { malloc_trim(0); });
  });
#endif
}

void RunDisposal(std::function<void()> drop) { RunInBackground(std::move(drop)); }

}  // namespace velmo::app
