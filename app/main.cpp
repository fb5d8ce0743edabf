#include "app/platform_choice.h"
#include "app/shell.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The platform goes on the command line rather than into the environment, so
    // that programs started from here (the updater, a file's viewer) keep the
    // user's own choice.
    const std::string platform =
        brambell::ChooseQtPlatform(std::vector<std::string>(argv + 1, argv + argc), std::getenv("DISPLAY"),
                                   std::getenv("QT_QPA_PLATFORM"));
    if (platform.empty())
        return brambell::StartUp(argc, argv);

    // QApplication keeps pointers into argv for its whole life: these outlive it.
    std::string platformFlag = "-platform";
    std::string platformValue = platform;
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {platformFlag.data(), platformValue.data()});
    args.push_back(nullptr);
    return brambell::StartUp(argc + 2, args.data());
}
