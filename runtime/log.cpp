#include "runtime/log.h"

#include <atomic>

namespace brambell::log {

namespace {
// Read on every log call from any thread; written by SetSink.
std::atomic<Sink*> g_sink{nullptr};
} // namespace

Sink* SetSink(Sink* sink) {
    return g_sink.exchange(sink);
}

bool Enabled(std::string_view category, Level level) {
    Sink* sink = g_sink.load();
    return sink != nullptr && sink->Enabled(category, level);
}

void Write(std::string_view category, Level level, std::string_view message) {
    if (Sink* sink = g_sink.load()) {
        sink->Write(category, level, message);
    }
}

} // namespace brambell::log
