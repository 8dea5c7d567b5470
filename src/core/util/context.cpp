/*
 * Carries cancellation and deadlines down a tree of contexts, each handle sharing one State.
 * Derive copies the parent's effective deadline and cancelled flag and registers the child weakly,
 * so Cancel can walk down to the children that are still alive. Cancel runs registered hooks and
 * then cancels the children, both outside the state lock; SleepFor waits on the same condition
 * variable that Cancel notifies. A deadline never sets the cancelled flag: Expired and Err compare
 * it with the clock when asked.
 */
#include "context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace velmo::core {

namespace {

// One hook: its own lock lets the handle wait out a call in progress.
struct Hook {
  std::mutex mu;
  std::function<void()> fn;
  void Run() {
    std::lock_guard lock(mu);
    // exchange empties fn before calling it, so a hook runs at most once even when Cancel and an
    // immediate Run both reach it.
    if (fn) std::exchange(fn, nullptr)();
  }
};

}  // namespace

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;  // effective: own or inherited, whichever is first
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::shared_ptr<Hook>> hooks;
};

Context::Context() : s_(std::make_shared<State>()) {}

Context Context::Derive(const Context& parent, std::optional<Clock::time_point> deadline) {
  auto s = std::make_shared<State>();
  std::lock_guard lock(parent.s_->mu);
  s->deadline = parent.s_->deadline;
  // The earlier deadline wins. Example: a parent due in 10 s with a child asking for 30 s gives
  // the child 10 s.
  if (deadline && (!s->deadline || *deadline < *s->deadline)) s->deadline = deadline;
  // A child of a cancelled parent starts cancelled, since the parent's Cancel will not run again.
  s->cancelled = parent.s_->cancelled;
  // Forget children that are gone so that a long-lived parent does not grow without bound.
  auto& kids = parent.s_->children;
  kids.erase(std::remove_if(kids.begin(), kids.end(), [](const auto& w) { return w.expired(); }),
             kids.end());
  kids.push_back(s);
  return Context(std::move(s));
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return Derive(parent, Clock::now() + timeout);
}

Context Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  return Derive(parent, deadline);
}

Context Context::WithCancel(const Context& parent) {
  return Derive(parent, std::nullopt);
}

void Context::Cancel() const {
  std::vector<std::shared_ptr<State>> kids;
  std::vector<std::shared_ptr<Hook>> hooks;
  {
    std::lock_guard lock(s_->mu);
    // A second Cancel does nothing, so hooks and children are cancelled once.
    if (s_->cancelled) return;
    s_->cancelled = true;
    for (auto& w : s_->children) {
      if (auto k = w.lock()) kids.push_back(std::move(k));
    }
    s_->children.clear();
    hooks.swap(s_->hooks);
  }
  s_->cv.notify_all();
  // Hooks run without the state lock, so a hook may itself call into this context.
  for (auto& h : hooks)
    h->Run();
  for (auto& k : kids)
    Context(k).Cancel();
}

bool Context::Cancelled() const {
  std::lock_guard lock(s_->mu);
  return s_->cancelled;
}

bool Context::Expired() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline && Clock::now() >= *s_->deadline;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  auto left = *d - Clock::now();
  return std::max(left, Clock::duration::zero());
}

Result<> Context::Err() const {
  // Cancellation is reported before an expired deadline when both hold.
  if (Cancelled()) return Fail(kCanceled);
  if (Expired()) return Fail(kDeadlineExceeded);
  return {};
}

std::shared_ptr<void> Context::OnCancel(std::function<void()> fn) const {
  auto hook = std::make_shared<Hook>();
  hook->fn = std::move(fn);
  bool hooked = false;
  {
    std::lock_guard lock(s_->mu);
    if (!s_->cancelled) {
      s_->hooks.push_back(hook);
      hooked = true;
    }
  }
  // Already cancelled: the hook runs now, on the caller's thread, and no handle is returned.
  if (!hooked) {
    hook->Run();
    return nullptr;
  }
  // The handle: disarms the hook, waiting out a call in progress, and unhooks it from the state
  // when that is still there.
  std::weak_ptr<State> state = s_;
  // The deleter runs when the last copy of the handle is released; afterwards the hook never runs,
  // and a run already under way has finished.
  return std::shared_ptr<void>(nullptr, [hook, state](std::nullptr_t) {
    {
      std::lock_guard lock(hook->mu);
      hook->fn = nullptr;
    }
    if (auto s = state.lock()) {
      std::lock_guard lock(s->mu);
      std::erase(s->hooks, hook);
    }
  });
}

bool Context::SleepFor(Clock::duration d) const {
  std::unique_lock lock(s_->mu);
  auto until = Clock::now() + d;
  // Example: asking for 5 s with the deadline 2 s away sleeps 2 s and returns false.
  const bool bounded = s_->deadline && *s_->deadline < until;
  if (bounded) until = *s_->deadline;
  const bool cancelled = s_->cv.wait_until(lock, until, [&] { return s_->cancelled; });
  // True only when the whole requested time passed, with no cancellation and no deadline cutting
  // it short.
  return !cancelled && !bounded;
}

}  // namespace velmo::core
