#pragma once
// The audio library over libmpv: one mpv player per stream handle, no video, no
// scripts, no configuration files. libmpv is bound at run time on first use (see
// mpv_binding.h): Init(-1) and PluginLoad do not load it, so start-up stays free of it.
//
// The process must keep LC_NUMERIC at "C" (libmpv refuses to start otherwise); Qt sets
// the locale from the environment when QApplication is made, so the shell resets it.

#include "runtime/audio_library.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brambell {

struct MpvOptions {
    // Extra mpv options set on every player before it starts, after the built-in ones
    // (tests: {"ao", "null"}, {"ao-null-untimed", "yes"}).
    std::vector<std::pair<std::string, std::string>> properties;
    // Called once, on the thread that first needed libmpv, when the library file or one
    // of its entry points cannot be found: (library file name, entry-point name). The
    // library then stays unusable: every stream fails with handle 0.
    std::function<void(const std::string& library, const std::string& entryPoint)> onBindFailure;
    // The file handed to dlopen.
    std::string libraryFile = "libmpv.so.2";
};

// Never null. Owns two threads of its own once libmpv is bound (event draining and
// the preparation of idle players), joined when the last reference goes; every call
// into the library must have returned by then (stop the tasks that open streams first).
[[nodiscard]] std::shared_ptr<AudioLibrary> CreateMpvAudioLibrary(MpvOptions options = {});

} // namespace brambell
