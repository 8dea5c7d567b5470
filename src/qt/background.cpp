#include "qt/background.h"

namespace velmo::qt {

QThreadPool& BackgroundPool() {
  // Tasks are short or bounded by their request's deadline; a generous ceiling keeps slow
  // servers from queueing one page's refresh behind another page's history load. Never
  // destroyed: closing the window must not wait for a request that is still on its way.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(32);
    return p;
  }();
  return *pool;
}

void RunInBackground(std::function<void()> task) {
  detail::Start(BackgroundPool(), std::move(task));
}

}  // namespace velmo::qt
