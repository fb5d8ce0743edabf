#include "app/search_controller.h"

#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "catalogue/catalogue_texts.h"
#include "catalogue/keyword_encoding.h"
#include "catalogue/paging.h"
#include "catalogue/platform_table.h"
#include "catalogue/search_address.h"
#include "catalogue/search_worker.h"
#include "catalogue/singer_view.h"

#include <QComboBox>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QPoint>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace brambell {

namespace {

constexpr int kVkBackspace = 8;
constexpr int kVkEnter = 13;
constexpr int kVkDelete = 46;
constexpr int kVkApplications = 93;

std::atomic<int> g_runningSearches{0};

} // namespace

// Where a search worker delivers its result. Shared by the controller and its
// workers; the controller clears `receiver` under the lock when it is destroyed,
// so a worker that finishes later posts nothing (and ~QObject removes whatever
// was posted before).
struct SearchMailbox {
    std::mutex lock;
    SearchController* receiver = nullptr; // guarded by lock
};

// Everything here belongs to the UI thread.
struct SearchController::Impl {
    SearchWidgets widgets;
    AppState& app;
    std::function<void()> resolveAndPlay;
    SearchState search;
    std::vector<Text> playKeys;
    std::vector<Text> lyricUrls;
    // Bumped by every search start; a result carrying an older number is stale.
    unsigned long long generation = 0;
    std::shared_ptr<SearchMailbox> mailbox = std::make_shared<SearchMailbox>();

    Impl(SearchWidgets w, AppState& state, std::function<void()> play)
        : widgets(w), app(state), resolveAndPlay(std::move(play)) {}

    [[nodiscard]] int currentRow() const { return widgets.resultList ? widgets.resultList->currentRow() : -1; }

    [[nodiscard]] Text rowText(int row) const {
        if (!widgets.resultList || row < 0 || row >= widgets.resultList->count()) return {};
        return FromQString(widgets.resultList->item(row)->text());
    }

    void clearRows() {
        if (widgets.resultList) widgets.resultList->clear();
        playKeys.clear();
        lyricUrls.clear();
    }
};

SearchController::SearchController(SearchWidgets widgets, AppState& state, std::function<void()> resolveAndPlay,
                                   QObject* parent)
    : QObject(parent), m_impl(new Impl(widgets, state, std::move(resolveAndPlay))) {
    m_impl->mailbox->receiver = this;
}

SearchController::~SearchController() {
    {
        std::lock_guard guard(m_impl->mailbox->lock);
        m_impl->mailbox->receiver = nullptr;
    }
    delete m_impl;
}

int SearchController::currentRow() const { return m_impl->currentRow(); }
Text SearchController::rowText(int row) const { return m_impl->rowText(row); }
int SearchController::platformIndex() const {
    return m_impl->widgets.sourceBox ? m_impl->widgets.sourceBox->currentIndex() : -1;
}
const std::vector<Text>& SearchController::playKeyList() const { return m_impl->playKeys; }
const std::vector<Text>& SearchController::lyricUrlList() const { return m_impl->lyricUrls; }
const SearchState& SearchController::searchState() const { return m_impl->search; }
int SearchController::runningSearches() { return g_runningSearches.load(); }

void SearchController::keywordBoxKey(int vk) {
    Impl& d = *m_impl;
    if (vk != kVkEnter || !d.widgets.keywordBox) return;
    const Text typed = FromQString(d.widgets.keywordBox->currentText());
    // Saved even when empty, so that the next start shows what was last typed.
    WriteSetting(d.app, catalogue_texts::KeywordSection(), "1", typed);
    if (typed.empty()) return;
    PlayFeedbackSound(FeedbackSound::Enter);
    d.search.keyword = EncodeKeyword(typed);
    d.search.page = 1;
    startSearch();
    if (d.widgets.resultList) {
        d.widgets.resultList->setVisible(true);
        d.widgets.resultList->setFocus();
    }
}

void SearchController::sourceBoxKey(int vk) {
    if ((vk == kVkEnter || vk == kVkBackspace || vk == kVkDelete) && m_impl->widgets.keywordBox)
        m_impl->widgets.keywordBox->setFocus();
}

void SearchController::resultListKey(int vk) {
    Impl& d = *m_impl;
    // The row is read once, as the key arrives.
    const int row = d.currentRow();
    const Text text = d.rowText(row);
    const RowClass rowClass = ClassifyRow(row, text);
    switch (vk) {
    case kVkEnter:
        PlayFeedbackSound(FeedbackSound::Enter);
        if (rowClass == RowClass::Song) {
            if (d.widgets.loopTimer) d.widgets.loopTimer->stop(); // single-song repeat off
            if (d.resolveAndPlay) d.resolveAndPlay();
        } else if (rowClass == RowClass::PreviousPage || rowClass == RowClass::NextPage) {
            d.search.page = PageAfterEnter(rowClass, d.search.page);
            startSearch();
        }
        break;
    case kVkApplications:
        if (d.widgets.songMenu && d.widgets.resultList && d.widgets.resultList->count() > 0 &&
            rowClass != RowClass::PreviousPage && rowClass != RowClass::NextPage)
            d.widgets.songMenu->popup(QCursor::pos() + QPoint(3, 3));
        break;
    case kVkBackspace:
    case kVkDelete:
        if (d.widgets.keywordBox) d.widgets.keywordBox->setFocus();
        break;
    default:
        break;
    }
}

// Emptying the list (every search does) is no move to another row: no tick.
void SearchController::currentRowChanged() {
    if (m_impl->currentRow() >= 0) PlayFeedbackSound(FeedbackSound::Tick);
}

void SearchController::showSingerSongs() {
    Impl& d = *m_impl;
    d.search.page = 1;
    // The singer name as it stands; the web layer escapes its spaces and non-ASCII
    // characters on the wire.
    d.search.keyword = SingerSearchKeyword(d.rowText(d.currentRow()));
    startSearch();
}

// The UI half of a search: empties the list, records what is asked for and hands
// the request to a worker thread. The worker's result comes back through the
// mailbox and is applied only if no newer search has started meanwhile, so rows
// and per-row lists always come from one search.
void SearchController::startSearch() {
    Impl& d = *m_impl;
    d.clearRows();
    const int platformIndex = d.widgets.sourceBox ? d.widgets.sourceBox->currentIndex() : -1;
    const PlatformEntry* platform = PlatformForIndex(platformIndex);
    d.search.platformCode = platform ? platform->code : "";
    d.search.lastSearchUrl =
        BuildSearchUrl(d.app.serviceBaseUrl, d.app.serviceKey, d.search.platformCode, d.search.keyword, d.search.page);

    SearchJob job;
    job.url = d.search.lastSearchUrl;
    job.platformIndex = platformIndex;
    job.page = d.search.page;
    const unsigned long long generation = ++d.generation;
    std::shared_ptr<SearchMailbox> mailbox = d.mailbox;

    ++g_runningSearches;
    // Detached: nobody waits for a search; a late one is simply not applied.
    std::thread([job = std::move(job), generation, mailbox = std::move(mailbox)] {
        auto result = std::make_shared<SearchResult>(RunSearchWork(job));
        {
            std::lock_guard guard(mailbox->lock);
            if (SearchController* receiver = mailbox->receiver) {
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, generation, result] { receiver->applySearchResult(generation, *result); },
                    Qt::QueuedConnection);
            }
        }
        --g_runningSearches;
    }).detach();
}

void SearchController::applySearchResult(unsigned long long generation, const SearchResult& result) {
    Impl& d = *m_impl;
    if (generation != d.generation) return; // a newer search owns the list now
    d.clearRows();
    d.playKeys = result.playKeys;
    d.lyricUrls = result.lyricUrls;
    QListWidget* list = d.widgets.resultList;
    if (list) {
        for (const Text& row : result.rows) list->addItem(ToQString(row));
    }
    if (result.notFound()) {
        ShowInformation(nullptr, catalogue_texts::NotFoundMessage(), catalogue_texts::NotFoundCaption());
        return;
    }
    if (list) {
        list->setFocus();
        list->setCurrentRow(0);
    }
}

} // namespace brambell
