#include "request_path.h"

#include <vector>

namespace brambell::demo {

// NormalisePath splits the path at each '/' and keeps a stack of named segments, popping on ".."
// and skipping empty and "." ones, then rejoins them. MediaNameOf then checks, byte by byte, what
// follows "/media/".
std::string NormalisePath(std::string_view path) {
    std::vector<std::string_view> kept;
    bool endsAsFolder = true; // an empty path is the root
    std::size_t start = 0;
    // The <= lets a path ending in '/' yield a last, empty segment, so "/api/" stays a folder:
    // segments "", "api", "" give "/api/".
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            endsAsFolder = true;
        } else if (segment.empty() || segment == ".") {
            endsAsFolder = true;
        } else {
            kept.push_back(segment);
            endsAsFolder = false;
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    // A path of only ".." segments, such as "/../..", keeps nothing and becomes "/".
    if (out.empty() || endsAsFolder)
        out += '/';
    return out;
}

std::string_view MediaNameOf(std::string_view path) {
    constexpr std::string_view kPrefix = "/media/";
    if (!path.starts_with(kPrefix))
        return {};
    const std::string_view name = path.substr(kPrefix.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\')
            return {};
    }
    return name;
}

} // namespace brambell::demo
