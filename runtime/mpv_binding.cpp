#include "runtime/mpv_binding.h"

#include "runtime/log.h"

#include <dlfcn.h>
#include <utility>

namespace brambell {
namespace {

template <class Fn> bool Resolve(void* library, const char* name, Fn& slot, MpvBindFailure& failure) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* error = dlerror();
        failure.entryPoint = name;
        failure.detail = error ? error : "symbol is null";
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

MpvBinding::MpvBinding(std::string libraryFile) : m_libraryFile(std::move(libraryFile)) {}

bool MpvBinding::Load(MpvBindFailure& failure) {
    std::lock_guard lock(m_mutex);
    if (m_tried) {
        failure = m_failure;
        return m_ok;
    }
    m_tried = true;
    m_failure.library = m_libraryFile;

    // RTLD_LOCAL: the symbols serve this table only. Never closed (see MpvApi).
    void* library = dlopen(m_libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        m_failure.entryPoint = "mpv_create";
        m_failure.detail = error ? error : "dlopen failed";
        BRAMBELL_LOG_WARNING(log::kLogAudio) << "cannot load " << m_libraryFile << ": " << m_failure.detail;
        failure = m_failure;
        return false;
    }

    MpvApi api;
    const bool ok = Resolve(library, "mpv_create", api.create, m_failure) &&
                    Resolve(library, "mpv_initialize", api.initialize, m_failure) &&
                    Resolve(library, "mpv_terminate_destroy", api.terminate_destroy, m_failure) &&
                    Resolve(library, "mpv_set_option_string", api.set_option_string, m_failure) &&
                    Resolve(library, "mpv_set_property", api.set_property, m_failure) &&
                    Resolve(library, "mpv_set_property_string", api.set_property_string, m_failure) &&
                    Resolve(library, "mpv_get_property", api.get_property, m_failure) &&
                    Resolve(library, "mpv_command", api.command, m_failure) &&
                    Resolve(library, "mpv_command_async", api.command_async, m_failure) &&
                    Resolve(library, "mpv_wait_event", api.wait_event, m_failure) &&
                    Resolve(library, "mpv_set_wakeup_callback", api.set_wakeup_callback, m_failure) &&
                    Resolve(library, "mpv_request_log_messages", api.request_log_messages, m_failure) &&
                    Resolve(library, "mpv_free_node_contents", api.free_node_contents, m_failure) &&
                    Resolve(library, "mpv_error_string", api.error_string, m_failure) &&
                    Resolve(library, "mpv_stream_cb_add_ro", api.stream_cb_add_ro, m_failure);
    if (!ok) {
        BRAMBELL_LOG_WARNING(log::kLogAudio) << "entry point " << m_failure.entryPoint << " missing in "
                                             << m_libraryFile << ": " << m_failure.detail;
        failure = m_failure;
        return false;
    }
    m_api = api;
    m_ok = true;
    return true;
}

} // namespace brambell
