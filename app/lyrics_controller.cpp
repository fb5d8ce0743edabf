/*
 * Fetches the current row's lyrics on a worker and shows them in a single lyrics window. open
 * cancels any waiting request and numbers the new one. It then starts a task that downloads,
 * decodes and shapes the answer and posts it to the UI thread. There show fills the open window or
 * creates one, and brings it forward. Answers from older requests are dropped by their number.
 */
#include "app/lyrics_controller.h"

#include "app/feedback_sounds.h"
#include "app/log_categories.h"
#include "app/qt_text.h"
#include "app/search_controller.h"
#include "player/lyrics_pipeline.h"
#include "runtime/log.h"
#include "runtime/qt/ui_thread.h"
#include "web/text_encoding.h"
#include "web/web_request.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTextEdit>

namespace brambell {

LyricsController::LyricsController(const SearchController& search, const AppState& state, TaskRunner& tasks,
                                   KeySimulator simulate, QObject* parent)
    : QObject(parent), m_search(search), m_state(state), m_tasks(tasks), m_simulate(std::move(simulate)) {}

LyricsController::~LyricsController() {
    if (m_pending)
        m_tasks.Cancel(m_pending);
    // The QPointer is null once the window has closed and deleted itself, and deleting null does
    // nothing.
    delete m_window.data();
}

void LyricsController::open() {
    const int row = m_search.currentRow();
    const auto& lyricUrls = m_search.lyricUrlList();
    if (row < 0 || static_cast<std::size_t>(row) >= lyricUrls.size())
        return;
    const Text address = LyricsRequestAddress(lyricUrls[static_cast<std::size_t>(row)], m_state.serviceKey);
    const Text title = m_search.rowText(row);
    if (m_pending)
        m_tasks.Cancel(m_pending);
    // With two quick opens, the first answer carries 1 while m_generation is 2, so that answer is
    // dropped below.
    const std::uint64_t generation = ++m_generation;
    // The task reaches this object only through the guard, on the UI thread.
    QPointer<LyricsController> guard(this);
    m_pending = m_tasks.Start([guard, address, title, generation](std::stop_token stop) {
        const Bytes body = WebRequest(address, stop);
        if (stop.stop_requested())
            return;
        if (body.empty())
            BRAMBELL_LOG_WARNING(log::kLogLyrics) << "lyrics request gave no answer";
        const ShownLyrics lyrics = ShowLyrics(DecodeResponseText(body));
        RunOnUiThread(QCoreApplication::instance(), [guard, title, lyrics, generation] {
            // A null guard means the controller is gone.
            if (!guard || generation != guard->m_generation)
                return;
            // Cleared before show, so the destructor never cancels a task that has already
            // finished.
            guard->m_pending = 0;
            guard->show(title, lyrics);
        });
    });
    if (!m_pending)
        qCWarning(LogLyricsUi()) << "lyrics request not started: the program is closing";
}

void LyricsController::show(const Text& title, const ShownLyrics& lyrics) {
    const auto fill = [title, lyrics](LyricsWindow& window) {
        window.setWindowTitle(ToQString(title));
        window.editBox()->clear();
        QString text = ToQString(lyrics.text);
        // The pair is replaced first, so "\r\n" becomes one "\n", not two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        window.textBox()->setPlainText(text);
        window.textBox()->moveCursor(QTextCursor::Start);
        if (lyrics.found)
            PlayFeedbackSound(FeedbackSound::Click);
    };
    // A new window runs fill from its constructor, through onCreated.
    if (m_window)
        fill(*m_window);
    else
        m_window = new LyricsWindow(fill, m_simulate);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->textBox()->setFocus(Qt::OtherFocusReason);
    emit shown(m_window);
}

} // namespace brambell
