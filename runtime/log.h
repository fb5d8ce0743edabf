#pragma once
// The log of the Qt-free layers. Each component writes under its own category
// ("brambell.web", "brambell.runtime.ini", ...). Nothing here prints by itself:
// the installed sink decides. The client installs a sink that forwards every
// category to Qt's logging categories of the same name (runtime/qt/log_forwarding.h),
// so one QT_LOGGING_RULES setting switches the whole program's log on. Without a
// sink (tools, Qt-free tests) messages are dropped.
//
// Thread-safe: callable from any thread; the sink is called on the logging thread.
//
//   BRAMBELL_LOG_WARNING(kLogWeb) << "transfer failed: " << curlText;

#include <sstream>
#include <string>
#include <string_view>

namespace brambell::log {

enum class Level { Debug, Info, Warning };

struct Sink {
    virtual ~Sink() = default;
    // Whether messages of this category and level would be kept; callers skip
    // building the message otherwise.
    [[nodiscard]] virtual bool Enabled(std::string_view category, Level level) = 0;
    virtual void Write(std::string_view category, Level level, std::string_view message) = 0;
};

// Installs `sink` (not owned; must outlive every later log call, or be replaced by
// nullptr first). Returns the previous sink.
Sink* SetSink(Sink* sink);

[[nodiscard]] bool Enabled(std::string_view category, Level level);
void Write(std::string_view category, Level level, std::string_view message);

// Collects one message and writes it when destroyed.
class Line {
  public:
    Line(std::string_view category, Level level) : m_category(category), m_level(level) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line() { Write(m_category, m_level, m_out.str()); }

    template <class T> Line& operator<<(const T& value) {
        m_out << value;
        return *this;
    }

  private:
    std::string_view m_category;
    Level m_level;
    std::ostringstream m_out;
};

// Category names of the Qt-free components. Qt code declares its own categories
// with the same prefix (app/log_categories.h).
inline constexpr std::string_view kLogRuntime = "brambell.runtime";
inline constexpr std::string_view kLogIni = "brambell.runtime.ini";
inline constexpr std::string_view kLogRegex = "brambell.runtime.regex";
inline constexpr std::string_view kLogHttp = "brambell.runtime.http";
inline constexpr std::string_view kLogSpeech = "brambell.runtime.speech";
inline constexpr std::string_view kLogAudio = "brambell.runtime.audio";
inline constexpr std::string_view kLogTasks = "brambell.runtime.tasks";
inline constexpr std::string_view kLogWeb = "brambell.web";
inline constexpr std::string_view kLogCatalogue = "brambell.catalogue";
inline constexpr std::string_view kLogPlayer = "brambell.player";
inline constexpr std::string_view kLogLyrics = "brambell.lyrics";
inline constexpr std::string_view kLogDownload = "brambell.download";

} // namespace brambell::log

// The message expression is evaluated only when the category and level are enabled.
#define BRAMBELL_LOG(category, level)                                                                        \
    if (!::brambell::log::Enabled((category), (level))) {                                                    \
    } else                                                                                                   \
        ::brambell::log::Line((category), (level))
#define BRAMBELL_LOG_DEBUG(category) BRAMBELL_LOG(category, ::brambell::log::Level::Debug)
#define BRAMBELL_LOG_INFO(category) BRAMBELL_LOG(category, ::brambell::log::Level::Info)
#define BRAMBELL_LOG_WARNING(category) BRAMBELL_LOG(category, ::brambell::log::Level::Warning)
