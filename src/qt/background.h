// Background tasks for the UI: work runs on a worker thread, its result comes back to the UI
// thread as a posted step, and a step whose receiver is gone is dropped. Never a nested event loop.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

namespace velmo::qt {

// The pool every background task runs on. Not Qt's global pool: that one has as many threads as
// cores (two here), and a history load waiting on a slow server must not hold up a command.
QThreadPool& BackgroundPool();

// Runs `fn` on the UI thread, later, unless `receiver` has been destroyed by then. Safe from any
// thread as long as the QPointer itself was made on the UI thread (or copied from one that was):
// the step is posted to the application object, which outlives every receiver, and the guard is
// only read on the UI thread.
template <class F>
void PostToUi(QPointer<QObject> receiver, F fn) {
  QObject* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [receiver = std::move(receiver), fn = std::move(fn)]() mutable {
        if (receiver) fn();
      },
      Qt::QueuedConnection);
}

// The same for a guard of a QObject subclass.
template <class T, class F>
requires(!std::is_same_v<T, QObject>) void PostToUi(QPointer<T> receiver, F fn) {
  PostToUi(QPointer<QObject>(std::move(receiver)), std::move(fn));
}

// Runs `task` on the background pool, with nothing to hand back.
void RunInBackground(std::function<void()> task);

namespace detail {
template <class F>
class FunctionRunnable final : public QRunnable {
 public:
  explicit FunctionRunnable(F f) : f_(std::move(f)) { setAutoDelete(true); }
  void run() override { f_(); }

 private:
  F f_;
};

template <class F>
void Start(QThreadPool& pool, F f) {
  pool.start(new FunctionRunnable<F>(std::move(f)));
}

// RunThenCallback on a given pool.
template <class Task, class Callback>
void StartThenCallback(QThreadPool& pool, Task task, QObject* context, Callback callback) {
  QPointer<QObject> guard(context);
  Start(pool, [guard, task = std::move(task), callback = std::move(callback)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Task&>>) {
      task();
      PostToUi(guard, [callback = std::move(callback)]() mutable { callback(); });
    } else {
      auto result = task();
      PostToUi(guard, [callback = std::move(callback), result = std::move(result)]() mutable {
        callback(std::move(result));
      });
    }
  });
}
}  // namespace detail

// Runs `task` on the background pool and calls `callback` with its result on the UI thread, or
// drops the result when `context` has been destroyed meanwhile. Call on the UI thread. For a task
// returning void the callback takes no argument.
template <class Task, class Callback>
void RunThenCallback(Task task, QObject* context, Callback callback) {
  detail::StartThenCallback(BackgroundPool(), std::move(task), context, std::move(callback));
}

}  // namespace velmo::qt
