#include "app/search_controller.h"

#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/result_list.h"
#include "catalogue/catalogue_texts.h"
#include "catalogue/keyword_encoding.h"
#include "catalogue/paging.h"
#include "catalogue/platform_table.h"
#include "catalogue/search_address.h"
#include "catalogue/search_worker.h"
#include "catalogue/singer_view.h"
#include "runtime/qt/ui_thread.h"

#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace brambell {

namespace {

constexpr int kVkBackspace = 8;
constexpr int kVkEnter = 13;
constexpr int kVkDelete = 46;
constexpr int kVkApplications = 93;

} // namespace

// The rows as the list shows them, converted on the search's own thread so that the
// UI thread only hands them to the list.
struct SearchController::Rows {
    QStringList texts;
};

// Everything here belongs to the UI thread.
struct SearchController::Impl {
    SearchWidgets widgets;
    AppState& app;
    TaskRunner& tasks;
    std::function<void()> resolveAndPlay;
    SearchState search;
    std::vector<Text> playKeys;
    std::vector<Text> lyricUrls;
    TaskId searchTask = 0; // the search under way, or the last one (0: none yet)
    std::shared_ptr<ResultHandOver> handOver;

    Impl(SearchWidgets w, AppState& state, TaskRunner& runner, std::function<void()> play)
        : widgets(w), app(state), tasks(runner), resolveAndPlay(std::move(play)) {}

    [[nodiscard]] int currentRow() const {
        return widgets.resultList ? widgets.resultList->currentRow() : -1;
    }

    [[nodiscard]] Text rowText(int row) const {
        if (!widgets.resultList || row < 0 || row >= widgets.resultList->count())
            return {};
        return FromQString(widgets.resultList->rowText(row));
    }

    void clearRows() {
        if (widgets.resultList)
            widgets.resultList->clear();
        playKeys.clear();
        lyricUrls.clear();
    }
};

SearchController::SearchController(SearchWidgets widgets, AppState& state, TaskRunner& tasks,
                                   std::function<void()> resolveAndPlay, QObject* parent)
    : QObject(parent), m_impl(new Impl(widgets, state, tasks, std::move(resolveAndPlay))) {
    m_impl->handOver = ResultHandOver::Create(this);
}

SearchController::~SearchController() {
    // The search is not waited for: it is stopped, and its result has nowhere to go.
    m_impl->handOver->Close();
    if (m_impl->searchTask)
        m_impl->tasks.Cancel(m_impl->searchTask);
    delete m_impl;
}

int SearchController::currentRow() const {
    return m_impl->currentRow();
}
Text SearchController::rowText(int row) const {
    return m_impl->rowText(row);
}
int SearchController::platformIndex() const {
    return m_impl->widgets.sourceBox ? m_impl->widgets.sourceBox->currentIndex() : -1;
}
const std::vector<Text>& SearchController::playKeyList() const {
    return m_impl->playKeys;
}
const std::vector<Text>& SearchController::lyricUrlList() const {
    return m_impl->lyricUrls;
}
const SearchState& SearchController::searchState() const {
    return m_impl->search;
}

void SearchController::keywordBoxKey(int vk) {
    Impl& d = *m_impl;
    if (vk != kVkEnter || !d.widgets.keywordBox)
        return;
    const Text typed = FromQString(d.widgets.keywordBox->currentText());
    // Saved even when empty, so that the next start shows what was last typed.
    WriteSetting(d.app, catalogue_texts::KeywordSection(), "1", typed);
    if (typed.empty())
        return;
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
            if (d.widgets.loopTimer)
                d.widgets.loopTimer->stop(); // single-song repeat off
            if (d.resolveAndPlay)
                d.resolveAndPlay();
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
        if (d.widgets.keywordBox)
            d.widgets.keywordBox->setFocus();
        break;
    default:
        break;
    }
}

// Emptying the list (every search does) is no move to another row: no tick.
void SearchController::currentRowChanged() {
    if (m_impl->currentRow() >= 0)
        PlayFeedbackSound(FeedbackSound::Tick);
}

void SearchController::showSingerSongs() {
    Impl& d = *m_impl;
    d.search.page = 1;
    // The singer name as it stands; the web layer escapes its spaces and non-ASCII
    // characters on the wire.
    d.search.keyword = SingerSearchKeyword(d.rowText(d.currentRow()));
    startSearch();
}

// The UI half of a search: empties the list, records what is asked for, stops the
// search under way and starts this one as a task. The task's result comes back
// through the hand-over and is applied only if no newer search has started
// meanwhile, so rows and per-row lists always come from one search.
void SearchController::startSearch() {
    Impl& d = *m_impl;
    d.clearRows();
    const int platformIndex = d.widgets.sourceBox ? d.widgets.sourceBox->currentIndex() : -1;
    const PlatformEntry* platform = PlatformForIndex(platformIndex);
    d.search.platformCode = platform ? platform->code : "";
    d.search.lastSearchUrl = BuildSearchUrl(d.app.serviceBaseUrl, d.app.serviceKey, d.search.platformCode,
                                            d.search.keyword, d.search.page);

    SearchJob job;
    job.url = d.search.lastSearchUrl;
    job.platformIndex = platformIndex;
    job.page = d.search.page;
    if (d.searchTask)
        d.tasks.Cancel(d.searchTask);
    const ResultHandOver::Ticket ticket = d.handOver->NewTicket();
    d.searchTask = d.tasks.Start(
        [job = std::move(job), ticket, handOver = d.handOver, self = this](std::stop_token stop) {
            auto result = std::make_shared<SearchResult>(RunSearchWork(job, stop));
            if (stop.stop_requested() || !handOver->IsCurrent(ticket))
                return;
            auto rows = std::make_shared<Rows>();
            rows->texts.reserve(qsizetype(result->rows.size()));
            for (const Text& row : result->rows)
                rows->texts.append(ToQString(row));
            // `self` is used only if the controller has not closed the hand-over.
            handOver->Post(ticket, [self, result, rows] { self->applySearchResult(*result, *rows); });
        });
}

void SearchController::applySearchResult(SearchResult& result, Rows& rows) {
    Impl& d = *m_impl;
    d.clearRows();
    d.playKeys = std::move(result.playKeys);
    d.lyricUrls = std::move(result.lyricUrls);
    ResultList* list = d.widgets.resultList;
    if (list)
        list->setRows(std::move(rows.texts));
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
