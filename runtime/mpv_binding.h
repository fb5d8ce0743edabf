#pragma once
// libmpv bound at run time: the library file is opened with dlopen on first use and
// each mpv_* entry point looked up by name, so that nothing of libmpv and its decoder
// stack is loaded before the program asks for audio. Only the types and constants of
// <mpv/client.h> are used at compile time; the program does not link libmpv.

#include <mpv/client.h>
#include <mpv/stream_cb.h>
#include <mutex>
#include <string>

namespace brambell {

// The entry points the audio library calls. Filled by MpvBinding::Load; valid for the
// rest of the process once Load succeeded (the library is never unloaded: its decoder
// libraries keep process-wide state that does not survive dlclose).
struct MpvApi {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&mpv_set_option_string) set_option_string = nullptr;
    decltype(&mpv_set_property) set_property = nullptr;
    decltype(&mpv_set_property_string) set_property_string = nullptr;
    decltype(&mpv_get_property) get_property = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_async) command_async = nullptr;
    decltype(&mpv_wait_event) wait_event = nullptr;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&mpv_free_node_contents) free_node_contents = nullptr;
    decltype(&mpv_error_string) error_string = nullptr;
    decltype(&mpv_stream_cb_add_ro) stream_cb_add_ro = nullptr;
};

// What went wrong when binding: the library file and the entry point that was asked
// for (the first one of the table when the file itself cannot be opened).
struct MpvBindFailure {
    std::string library;
    std::string entryPoint;
    std::string detail; // dlerror() text, for the log
};

// Binds once; later calls return the first outcome. Thread-safe.
class MpvBinding {
  public:
    explicit MpvBinding(std::string libraryFile);

    // True when every entry point was found; otherwise `failure` says which was not.
    bool Load(MpvBindFailure& failure);
    // The bound entry points; only after Load returned true.
    [[nodiscard]] const MpvApi& Api() const { return m_api; }

  private:
    std::string m_libraryFile;
    std::mutex m_mutex;
    bool m_tried = false;     // guarded by m_mutex
    bool m_ok = false;        // guarded by m_mutex
    MpvBindFailure m_failure; // guarded by m_mutex
    MpvApi m_api;             // written once under m_mutex before m_ok becomes true
};

} // namespace brambell
