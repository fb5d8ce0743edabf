#pragma once
// Exports the folders a test needs (sources, built binaries) to the environment,
// unless the caller set them, and picks the offscreen Qt platform.
#include <cstdlib>

inline void SetUpTestEnvironment() {
    setenv("BRAMBELL_SOURCE_DIR", BRAMBELL_SOURCE_DIR_DEFAULT, 0);
    setenv("BRAMBELL_BIN_DIR", BRAMBELL_BIN_DIR_DEFAULT, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}
