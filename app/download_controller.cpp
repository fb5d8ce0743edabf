/*
 * Runs a download chosen from the menu. download() turns the entry into a quality code for the
 * search's current platform, refuses locally when there is none, and otherwise fixes a Job from
 * the current row before starting a task. The task fetches the download address, asks the MP3
 * question on the UI thread when the address calls for it, waits for the answer, then saves the
 * file. It posts begin() and end() back to the UI thread through a guard that drops them once this
 * controller is gone. m_running counts tasks from start to end, m_transfers those past the
 * question; the caption changes only when m_transfers moves between 0 and 1.
 */
#include "app/download_controller.h"

#include "app/feedback_sounds.h"
#include "app/log_categories.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/search_controller.h"
#include "player/download_file_name.h"
#include "player/download_quality.h"
#include "runtime/codepage.h"
#include "runtime/log.h"
#include "runtime/qt/ui_thread.h"
#include "web/download_to_file.h"
#include "web/text_encoding.h"
#include "web/web_request.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace brambell {

// Everything one download needs, fixed when its entry is chosen. Owned by its task.
struct DownloadController::Job {
    Text requestAddress;      // the service's request for the download address
    Text baseName;            // the row text up to its first "；"
    Text folder;              // the download folder with a trailing '/', GBK
    // Set by the task just before it posts begin(), so end() decrements m_transfers only for a job
    // that posted begin().
    bool transferred = false; // reached the transfer (the caption counts it)
    bool stopped = false;     // cancelled: the program is closing
};

namespace {

// The OK / Cancel answer of the MP3 question, handed from the UI thread to the task.
struct Answer {
    std::mutex mutex;
    // The _any variant lets the task's wait also end on its stop token.
    std::condition_variable_any answered;
    // Empty until the UI thread answers; then true for OK.
    std::optional<bool> ok; // guarded by mutex
};

} // namespace

DownloadController::DownloadController(const SearchController& search, const AppState& state,
                                       TaskRunner& tasks, QWidget* mainWindow,
                                       std::filesystem::path downloadFolder, QObject* parent)
    : QObject(parent), m_search(search), m_state(state), m_tasks(tasks), m_mainWindow(mainWindow),
      m_folder(std::move(downloadFolder)) {}

DownloadController::~DownloadController() = default;

void DownloadController::download(DownloadChoice choice) {
    // A new entry is ignored while refuse() keeps its wait loop running.
    if (m_waiting)
        return;
    const int platform = m_search.platformIndex();
    const QualityChoice quality = QualityCode(static_cast<QualityEntry>(choice), platform);
    // With no code, the entry is refused with a message after an optional wait, or ignored when
    // the refusal text is empty.
    if (!quality.code) {
        if (!quality.refusal.empty())
            refuse(quality.refusal, static_cast<int>(quality.wait.count()));
        return;
    }
    const int row = m_search.currentRow();
    const auto& playKeys = m_search.playKeyList();
    // The row is -1 when no row is current; a row past the play keys is also skipped, so nothing
    // is downloaded.
    if (row < 0 || static_cast<std::size_t>(row) >= playKeys.size())
        return;

    auto job = std::make_shared<Job>();
    job->requestAddress =
        DownloadRequestAddress(m_state.serviceBaseUrl, platform, playKeys[static_cast<std::size_t>(row)],
                               *quality.code, m_state.serviceKey);
    job->baseName = DownloadBaseName(m_search.rowText(row));
    // The trailing '/' lets the file name be appended as it is when the transfer starts.
    job->folder = codepage::Utf8ToGbk(m_folder.string()) + "/";

    QPointer<DownloadController> guard(this);
    QPointer<QWidget> window = m_mainWindow;
    // Posts `fn` to the UI thread, where it runs only while this controller lives.
    const auto post = [guard](std::function<void(DownloadController&)> fn) {
        RunOnUiThread(QCoreApplication::instance(), [guard, fn = std::move(fn)] {
            if (guard)
                fn(*guard);
        });
    };
    // Counted here and taken back in end(), or just below when Start refuses the task.
    ++m_running;
    const TaskId id = m_tasks.Start([job, post, window](std::stop_token stop) {
        const auto finish = [&](bool saved) {
            // Recorded so that end() stays silent for a download cut off by the program closing.
            job->stopped = stop.stop_requested();
            post([job, saved](DownloadController& c) { c.end(*job, saved); });
        };
        const Text address = DecodeResponseText(WebRequest(job->requestAddress, stop));
        if (stop.stop_requested())
            return finish(false);
        if (AsksBeforeMp3(address)) {
            // Shared with the UI-thread call, which may still write the answer after the task has
            // stopped waiting.
            auto answer = std::make_shared<Answer>();
            RunOnUiThread(QCoreApplication::instance(), [answer, window] {
                const bool ok = AskOkCancel(window, Mp3Question(), Mp3QuestionCaption());
                {
                    std::lock_guard lock(answer->mutex);
                    answer->ok = ok;
                }
                answer->answered.notify_all();
            });
            std::unique_lock lock(answer->mutex);
            // The wait returns false when a stop is requested before the answer. That case and
            // Cancel both end the job unsaved before the transfer, so neither a caption change nor
            // a message follows.
            if (!answer->answered.wait(lock, stop, [&] { return answer->ok.has_value(); }) || !*answer->ok) {
                lock.unlock();
                return finish(false);
            }
        }
        const Text path = job->folder + DownloadFileName(job->baseName, DownloadExtension(address));
        job->transferred = true;
        post([](DownloadController& c) { c.begin(); });
        const bool saved = DownloadToFile(address, path, std::nullopt, stop);
        // A transfer cut off by a stop is not logged.
        if (!saved && !stop.stop_requested())
            BRAMBELL_LOG_WARNING(log::kLogDownload)
                << "download to " << codepage::GbkToUtf8(path) << " failed"
                << (address.empty() ? ": the service gave no address" : "");
        finish(saved);
    });
    if (!id) {
        --m_running;
        qCWarning(LogDownloadUi()) << "download not started: the program is closing";
    }
}

void DownloadController::refuse(const Text& message, int waitMs) {
    if (waitMs > 0) {
        // The window keeps painting; the user's input waits until after the message,
        // so no other menu action runs meanwhile.
        m_waiting = true;
        QEventLoop wait;
        // The timer is tied to the loop object, so it quits only this wait.
        QTimer::singleShot(waitMs, Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        m_waiting = false;
    }
    ShowInformation(m_mainWindow, message, RefusalCaption());
}

void DownloadController::begin() {
    // Post-increment: only the first transfer, from 0 to 1, sets the caption.
    if (m_transfers++ == 0 && m_mainWindow)
        m_mainWindow->setWindowTitle(ToQString(DownloadingTitle(m_state.baseTitle)));
}

void DownloadController::end(const Job& job, bool saved) {
    --m_running;
    // Only jobs that reached the transfer were counted; the base title returns when the last of
    // them ends.
    if (job.transferred && --m_transfers == 0 && m_mainWindow)
        m_mainWindow->setWindowTitle(ToQString(m_state.baseTitle));
    if (job.transferred && !job.stopped) {
        if (saved)
            PlayFeedbackSound(FeedbackSound::DownloadDone);
        else
            ShowInformation(m_mainWindow, DownloadFailureText(), Text());
    }
    // Emitted for every end, a Cancel at the question included.
    emit finished(saved);
}

} // namespace brambell
