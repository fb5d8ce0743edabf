#pragma once
// Announces short texts through the speech library; optional: with no library
// every operation does nothing. UI thread only.
//
// The library's initialisation can take long (connecting may start the daemon,
// and a daemon that accepts but never answers holds the caller until the
// library's watchdog gives up). Given a task runner, SpeechInit therefore asks the
// library in a task and returns at once; the answer comes back on the UI thread,
// and calls made meanwhile are kept and replayed, in order, after the defaults.
// Without a runner SpeechInit asks synchronously.

#include "runtime/qt/ui_thread.h"
#include "runtime/speech_library.h"
#include "runtime/task_runner.h"
#include "runtime/text.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace brambell {

class SpeechAnnouncer {
  public:
    // `tasks`, when given, runs the initialisation and must outlive the announcer.
    explicit SpeechAnnouncer(std::shared_ptr<SpeechLibrary> library, TaskRunner* tasks = nullptr);
    ~SpeechAnnouncer();
    SpeechAnnouncer(const SpeechAnnouncer&) = delete;
    SpeechAnnouncer& operator=(const SpeechAnnouncer&) = delete;

    void SpeechInit();
    void SpeechSetVoice(int number);        // 1-based
    void SpeechSetOutputDevice(int number); // 1-based
    void SpeechSetParameter(int index, int value);
    void SpeechSay(const Text& text); // GBK

    [[nodiscard]] int readyValue() const { return m_ready; }

    // Calls kept while the initialisation is under way; later ones are dropped.
    static constexpr std::size_t kMaxPendingCalls = 32;

  private:
    void finishInit(int ready, int voiceCount);
    // True when the call was kept for after the initialisation (or dropped).
    bool deferWhilePending(std::function<void()> call);

    std::shared_ptr<SpeechLibrary> m_library;
    TaskRunner* m_tasks;
    int m_ready = 0;
    int m_voiceCount = 0; // asked once, when the initialisation succeeded
    int m_voice = 0;
    int m_device = 0;
    int m_params[3] = {0, 0, 0};

    // The asynchronous initialisation: its task, where its answer arrives, and the
    // calls waiting for it.
    bool m_initPending = false;
    std::vector<std::function<void()>> m_pendingCalls;
    TaskId m_initTask = 0;
    QObject m_receiver; // the answer's receiver on the UI thread
    std::shared_ptr<ResultHandOver> m_handOver;
};

} // namespace brambell
