#include "runtime/qt/log_forwarding.h"

#include "runtime/log.h"

#include <QDebug>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brambell {

namespace {

struct CategoryTable {
    std::mutex mutex;
    // The names are kept beside their categories: QLoggingCategory keeps the pointer.
    std::map<std::string, std::pair<std::unique_ptr<std::string>, std::unique_ptr<QLoggingCategory>>,
             std::less<>>
        categories;
};

CategoryTable& Table() {
    // Never destroyed: workers may still log while the process exits.
    static auto* table = new CategoryTable;
    return *table;
}

QLoggingCategory& CategoryFor(std::string_view name) {
    CategoryTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.categories.find(name);
    if (it == table.categories.end()) {
        auto key = std::make_unique<std::string>(name);
        auto category = std::make_unique<QLoggingCategory>(key->c_str(), QtCriticalMsg);
        it = table.categories.emplace(std::string(name), std::make_pair(std::move(key), std::move(category)))
                 .first;
    }
    return *it->second.second;
}

class QtSink final : public log::Sink {
  public:
    bool Enabled(std::string_view category, log::Level level) override {
        QLoggingCategory& c = CategoryFor(category);
        switch (level) {
        case log::Level::Debug:
            return c.isDebugEnabled();
        case log::Level::Info:
            return c.isInfoEnabled();
        case log::Level::Warning:
            return c.isWarningEnabled();
        }
        return false;
    }
    void Write(std::string_view category, log::Level level, std::string_view message) override {
        QLoggingCategory& c = CategoryFor(category);
        const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        switch (level) {
        case log::Level::Debug:
            qCDebug(c).noquote() << text;
            break;
        case log::Level::Info:
            qCInfo(c).noquote() << text;
            break;
        case log::Level::Warning:
            qCWarning(c).noquote() << text;
            break;
        }
    }
};

} // namespace

QLoggingCategory& LogCategory(const char* name) {
    return CategoryFor(name);
}

void InstallLogForwarding() {
    static QtSink* sink = new QtSink; // lives as long as the process
    log::SetSink(sink);
}

} // namespace brambell
