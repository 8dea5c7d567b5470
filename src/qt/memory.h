// Process-wide allocator settings for the application.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace velmo::qt {

// Large blocks (a device-list answer and its parse can take tens of megabytes for a few
// milliseconds) come from and go back to the system at once, instead of staying resident in the
// heap after every refresh.
void TuneAllocator();

// Gives memory freed after big loads and refreshes back to the system, a second after the last
// of a burst, on a background task. UI thread.
void ReleaseFreeMemory();

// Runs `drop` on a background task.
void RunDisposal(std::function<void()> drop);

// Destroys `value` on a background task: dropping thousands of device records takes
// milliseconds that the UI thread should not spend.
template <class T>
void DisposeInBackground(T&& value) {
  auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  RunDisposal([holder]() mutable { holder.reset(); });
}

}  // namespace velmo::qt
