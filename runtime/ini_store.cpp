#include "runtime/ini_store.h"

#include "runtime/atomic_file.h"
#include "runtime/gbk.h"
#include "runtime/log.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brambell {

namespace {

// A value as the profile functions return it: at most this many bytes.
constexpr std::size_t kReadLimit = 10240 - 1;

// A settings file is a few hundred bytes. One far larger is not read (nor replaced),
// rather than held whole in memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

std::atomic<ini_detail::BeforeReplaceHook> g_beforeReplace{nullptr};

// One line of the file: [begin, contentEnd) is its text without the line break,
// [contentEnd, end) the break itself ("\n", "\r\n" or nothing on the last line).
struct Line {
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
};

std::vector<Line> splitLines(const std::string& data) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < data.size()) {
        std::size_t nl = data.find('\n', begin);
        const std::size_t end = nl == std::string::npos ? data.size() : nl + 1;
        std::size_t contentEnd = nl == std::string::npos ? data.size() : nl;
        if (contentEnd > begin && data[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back({begin, contentEnd, end});
        begin = end;
    }
    return lines;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Names compare with ASCII letters folded, but only where a letter is a character of
// its own: the second byte of a GBK character may be 0x41-0x5A and stays as it is.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (GbkCharLength(a, i) == 2) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimBlanks(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view name;
    std::size_t equals; // offset of '=' in the line
};

std::optional<KeyLine> keyLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trimBlanks(line.substr(0, equals)), equals};
}

struct Found {
    std::optional<std::size_t> sectionLine;    // first "[section]" line
    std::optional<std::size_t> sectionBodyEnd; // line index after the last non-blank line of that section
    std::optional<std::size_t> keyLineIndex;   // first key line in any section of that name
};

// Finds the section and key. A section that appears twice is searched in every
// occurrence, in file order; a new key goes into the first one.
Found find(const std::string& data, const std::vector<Line>& lines, std::string_view section,
           std::string_view key) {
    Found found;
    bool inSection = false;
    bool inFirstOccurrence = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line(data.data() + lines[i].begin, lines[i].contentEnd - lines[i].begin);
        if (const auto name = sectionName(line)) {
            inSection = sameName(*name, trimBlanks(section));
            inFirstOccurrence = inSection && !found.sectionLine;
            if (inFirstOccurrence) {
                found.sectionLine = i;
                found.sectionBodyEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (inFirstOccurrence && !trimBlanks(line).empty())
            found.sectionBodyEnd = i + 1;
        if (!found.keyLineIndex) {
            const auto k = keyLine(line);
            if (k && sameName(k->name, trimBlanks(key)))
                found.keyLineIndex = i;
        }
    }
    return found;
}

// What reading the settings file found: its bytes, or why there are none.
struct FileContents {
    std::string data;
    bool exists = false;   // something is there, whether or not it could be read
    std::error_code error; // set when something is there but it is not a readable file
};

// Reads only a regular file. The open does not wait (a FIFO at the path would block
// an ordinary open until a writer appears) and what was opened is checked, not the
// path, so a file swapped for something else in between is never read.
FileContents readFile(const std::filesystem::path& file) {
    FileContents out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            out.exists = true;
            out.error = std::error_code(errno, std::generic_category());
        }
        return out;
    }
    out.exists = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        out.error = std::error_code(errno, std::generic_category());
    } else if (!S_ISREG(info.st_mode)) {
        out.error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                               : std::errc::invalid_argument);
    } else if (info.st_size > kMaxFileSize) {
        out.error = std::make_error_code(std::errc::file_too_large);
    } else {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                out.data.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                out.error = std::error_code(errno, std::generic_category());
                out.data.clear();
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

void logUnreadable(const std::filesystem::path& file, const std::error_code& error) {
    BRAMBELL_LOG_WARNING(log::kLogIni)
        << "settings file " << file.string()
        << " not read: " << (error == std::errc::invalid_argument ? "not a regular file" : error.message())
        << " (errno " << error.value() << ")";
}

// A value may not break the file's line structure: line breaks become spaces and a
// zero byte ends it (a text holds none of its own).
std::string sanitizeValue(std::string_view value) {
    std::string out(value.substr(0, value.find('\0')));
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// The break of the file's first ended line. A carriage return that ends the last line
// without a line feed is no break: lines end only at a line feed.
std::string lineBreakOf(const std::string& data, const std::vector<Line>& lines) {
    for (const Line& l : lines)
        if (l.end > l.contentEnd && data[l.end - 1] == '\n')
            return data.substr(l.contentEnd, l.end - l.contentEnd);
    return "\r\n";
}

} // namespace

Text IniRead(const std::filesystem::path& file, const Text& section, const Text& key) {
    if (trimBlanks(section).empty() || trimBlanks(key).empty())
        return {};
    const FileContents contents = readFile(file);
    if (contents.error)
        logUnreadable(file, contents.error);
    if (!contents.exists || contents.error)
        return {};
    const std::string& data = contents.data;
    const std::vector<Line> lines = splitLines(data);
    const Found found = find(data, lines, section, key);
    if (!found.keyLineIndex)
        return {};
    const Line& l = lines[*found.keyLineIndex];
    const std::string_view line(data.data() + l.begin, l.contentEnd - l.begin);
    std::string_view value = trimBlanks(line.substr(keyLine(line)->equals + 1));
    // A value in matching quotes reads without them, as the profile functions do.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, value.find('\0'));
    Text out(value.substr(0, kReadLimit));
    // Do not leave half a double-byte character at the cut.
    if (value.size() > kReadLimit) {
        std::size_t i = 0;
        while (i < out.size()) {
            i += IsGbkLeadByte(out[i]) ? 2 : 1;
        }
        if (i > out.size())
            out.pop_back();
    }
    return out;
}

bool IniWrite(const std::filesystem::path& file, const Text& section, const Text& key, const Text& value) {
    if (trimBlanks(section).empty() || trimBlanks(key).empty())
        return false;
    FileContents contents = readFile(file);
    if (contents.error) {
        // Never replace what could not be read: it would be lost.
        logUnreadable(file, contents.error);
        BRAMBELL_LOG_WARNING(log::kLogIni) << "settings file " << file.string() << " not written";
        return false;
    }
    const bool existed = contents.exists;
    const std::string data = std::move(contents.data);
    const std::vector<Line> lines = splitLines(data);
    const Found found = find(data, lines, section, key);
    const std::string lineBreak = lineBreakOf(data, lines);
    const std::string safeValue = sanitizeValue(value);
    std::string out;
    if (found.keyLineIndex) {
        // Keep the key's own spelling and the blanks around '='; replace only the value.
        const Line& l = lines[*found.keyLineIndex];
        const std::string_view line(data.data() + l.begin, l.contentEnd - l.begin);
        std::size_t valueStart = keyLine(line)->equals + 1;
        while (valueStart < line.size() && isBlank(line[valueStart]))
            ++valueStart;
        out = data.substr(0, l.begin);
        out.append(line.substr(0, valueStart));
        out += safeValue;
        out.append(data, l.contentEnd, std::string::npos);
    } else if (found.sectionLine) {
        const std::size_t at = *found.sectionBodyEnd; // insert before this line
        const std::size_t offset = at < lines.size() ? lines[at].begin : data.size();
        out = data.substr(0, offset);
        if (!out.empty() && out.back() != '\n')
            out += lineBreak;
        out += trimBlanks(key);
        out += '=';
        out += safeValue;
        out += lineBreak;
        out.append(data, offset, std::string::npos);
    } else {
        out = data;
        if (!out.empty() && out.back() != '\n')
            out += lineBreak;
        out += '[';
        out += trimBlanks(section);
        out += ']';
        out += lineBreak;
        out += trimBlanks(key);
        out += '=';
        out += safeValue;
        out += lineBreak;
    }
    // Writing what the file already holds would only cost a flush to disk (the
    // keyword box saves its text at every search).
    if (existed && out == data)
        return true;
    // A file the user made read-only is left as it is, although the folder would
    // allow replacing it.
    if (const std::error_code refused = CheckReplaceable(file)) {
        BRAMBELL_LOG_WARNING(log::kLogIni)
            << "settings file " << file.string() << " not written: " << refused.message() << " (errno "
            << refused.value() << ")";
        return false;
    }
    const std::error_code error = WriteFileAtomically(file, out, [](const std::filesystem::path& temporary) {
        const auto hook = g_beforeReplace.load();
        return !hook || hook(temporary);
    });
    if (error) {
        BRAMBELL_LOG_WARNING(log::kLogIni)
            << "settings file " << file.string() << " not written: " << error.message() << " (errno "
            << error.value() << ")";
        return false;
    }
    return true;
}

IniFileLock::IniFileLock(const std::filesystem::path& file) {
    const std::string lockPath = file.string() + ".lock";
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_fd >= 0) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

IniFileLock::~IniFileLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

namespace ini_detail {

void SetBeforeReplaceHook(BeforeReplaceHook hook) {
    g_beforeReplace.store(hook);
}

} // namespace ini_detail

} // namespace brambell
