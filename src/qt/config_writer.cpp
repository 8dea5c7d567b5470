#include "qt/config_writer.h"

namespace velmo::qt {

QThreadPool& ConfigWriterPool() {
  // Never destroyed, like the background pool: closing the window must not wait on a disk.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

bool FlushConfigWrites(int msecs) {
  return ConfigWriterPool().waitForDone(msecs);
}

}  // namespace velmo::qt
