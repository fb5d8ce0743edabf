#include "app/process_end.h"

#include "app/search_controller.h"

#include <cstdio>
#include <cstdlib>

namespace brambell {

void EndProcess(int code) {
    // A worker lowers the count as its very last step, after every use of a static
    // table; no search can start any more once the window is gone.
    if (SearchController::runningSearches() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    std::exit(code);
}

} // namespace brambell
