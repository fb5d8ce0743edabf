#pragma once
// Hand-over from a worker thread to the UI thread: workers compute, then post a
// closure that the UI thread runs in its event loop. The closure is dropped when
// `context` is destroyed before it runs, so a result never outlives its receiver.

#include <QObject>

#include <functional>

namespace brambell {

// Callable from any thread. `fn` runs later on the thread that owns `context`
// (the UI thread for every widget), never synchronously.
void RunOnUiThread(QObject* context, std::function<void()> fn);

} // namespace brambell
