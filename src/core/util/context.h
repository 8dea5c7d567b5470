// A request context: an optional deadline plus a cancellation flag, shared by every copy.
// Contexts derived from a parent end when the parent ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "error.h"

namespace velmo::core {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends unless cancelled.
  Context();
  static Context Background() { return Context(); }
  // A child that ends at `timeout` from now, or earlier with its parent.
  static Context WithTimeout(const Context& parent, Clock::duration timeout);
  static Context WithDeadline(const Context& parent, Clock::time_point deadline);
  // A child that can be cancelled on its own without cancelling the parent.
  static Context WithCancel(const Context& parent);

  // Cancels this context and every context derived from it. Safe from any thread.
  void Cancel() const;

  bool Cancelled() const;
  bool Expired() const;
  bool Done() const { return Cancelled() || Expired(); }
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;
  // Time left before the deadline (zero when passed); nullopt without a deadline.
  std::optional<Clock::duration> Remaining() const;
  // "context canceled" or "context deadline exceeded" once done; success before.
  [[nodiscard]] Result<> Err() const;

  // Calls `fn` once, from the cancelling thread, when this context is cancelled (at once when it
  // already is), so that a wait on something else can be woken instead of polling the flag.
  // Dropping the handle unhooks it; once the drop returns, `fn` is not running and never runs.
  [[nodiscard]] std::shared_ptr<void> OnCancel(std::function<void()> fn) const;

  // Waits up to `d`; returns false early when the context ends first.
  bool SleepFor(Clock::duration d) const;

  static constexpr const char* kCanceled = "context canceled";
  static constexpr const char* kDeadlineExceeded = "context deadline exceeded";

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  static Context Derive(const Context& parent, std::optional<Clock::time_point> deadline);
  std::shared_ptr<State> s_;
};

}  // namespace velmo::core
