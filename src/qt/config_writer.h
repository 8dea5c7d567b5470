// Writes of the configuration file and the secret store, off the UI thread (each write syncs the
// file to disk) and one after another in the order they were asked for, so that an earlier copy
// of the configuration never lands after a later one.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <utility>

#include "qt/background.h"

namespace velmo::qt {

// The single worker that runs configuration writes.
QThreadPool& ConfigWriterPool();

// Waits up to `msecs` for the writes still queued (at exit, so that a Save pressed just before
// closing the window reaches the disk). True when none is left.
bool FlushConfigWrites(int msecs = 3000);

// Runs `write` after every write asked for before it; nothing comes back. Safe from any thread.
template <class Write>
void QueueConfigWrite(Write write) {
  detail::Start(ConfigWriterPool(), std::move(write));
}

// Runs `write` as QueueConfigWrite does and hands its result to `callback` on the UI thread,
// unless `context` is gone by then. Call on the UI thread.
template <class Write, class Callback>
void QueueConfigWrite(Write write, QObject* context, Callback callback) {
  detail::StartThenCallback(ConfigWriterPool(), std::move(write), context, std::move(callback));
}

}  // namespace velmo::qt
