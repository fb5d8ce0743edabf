#pragma once
// Collects what the Qt-free layers log (runtime/log.h) while it lives, every category
// and level, in place of the installed sink, which it puts back when destroyed.

#include "runtime/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace brambell::test {

class LogCapture : public log::Sink {
  public:
    LogCapture() : m_previous(log::SetSink(this)) {}
    ~LogCapture() override { log::SetSink(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Enabled(std::string_view, log::Level) override { return true; }
    void Write(std::string_view category, log::Level, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::string(category) + ": " + std::string(message));
    }

    // Whether a line of `category` holds every one of `parts`.
    [[nodiscard]] bool Has(std::string_view category, std::initializer_list<std::string_view> parts) const {
        std::lock_guard lock(m_mutex);
        const std::string prefix = std::string(category) + ": ";
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return line.compare(0, prefix.size(), prefix) == 0 &&
                   std::all_of(parts.begin(), parts.end(),
                               [&](std::string_view p) { return line.find(p) != std::string::npos; });
        });
    }
    [[nodiscard]] std::string All() const {
        std::lock_guard lock(m_mutex);
        std::string out;
        for (const std::string& line : m_lines)
            out += line + "\n";
        return out;
    }

  private:
    log::Sink* m_previous;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace brambell::test
