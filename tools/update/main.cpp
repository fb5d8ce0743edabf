// The updater companion `update`. The client starts it at every start and from its
// help menu; it runs without a window, records the installed client's version in
// "brbl.ini" beside its own executable and ends.

#include "version_stamp.h"

#include <filesystem>
#include <system_error>

int main() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return 1;
    brambell::StampClientVersion(self.parent_path() / "brbl.ini", BRAMBELL_CLIENT_VERSION);
    return 0;
}
