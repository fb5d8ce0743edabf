// SearchController in-process on the offscreen platform, with its widgets made
// here under their control names, against the demo service and ad-hoc servers.
#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "catalogue/paging.h"
#include "catalogue/search_worker.h"
#include "catalogue/song_record.h"
#include "local_service.h"
#include "runtime/ini_store.h"
#include "support/trickling_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <time.h>

namespace brambell {
namespace {

using test::G;
using test::U;

constexpr int kEnter = 13, kBackspace = 8, kApplications = 93;

class SearchControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("brambell-catalogue-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_app.programDir = m_dir;
        m_app.serviceBaseUrl = m_service.base();
        m_app.serviceKey = test::DemoServiceRunner::key();

        m_window = new QWidget;
        auto* layout = new QVBoxLayout(m_window);
        m_keywordBox = new QComboBox(m_window);
        m_keywordBox->setObjectName(QStringLiteral("组合框1"));
        m_keywordBox->setEditable(true);
        m_sourceBox = new QComboBox(m_window);
        m_sourceBox->setObjectName(QStringLiteral("组合框2"));
        m_sourceBox->addItems({QStringLiteral("酷我音乐"), QStringLiteral("酷狗音乐"),
                               QStringLiteral("qq音乐"), QStringLiteral("网易云")});
        m_list = new ResultList(m_window);
        m_list->setObjectName(QStringLiteral("超级列表框1"));
        m_loopTimer = new QTimer(m_window);
        m_loopTimer->setObjectName(QStringLiteral("时钟1"));
        m_menu = new QMenu(QStringLiteral("歌曲菜单"), m_window);
        m_menu->setObjectName(QStringLiteral("SongMenu"));
        m_menu->addAction(QStringLiteral("查看该歌手歌曲"));
        layout->addWidget(m_keywordBox);
        layout->addWidget(m_sourceBox);
        layout->addWidget(m_list);
        m_window->show();
        m_window->activateWindow();
        (void)QTest::qWaitForWindowActive(m_window);

        SearchWidgets widgets{m_window, m_keywordBox, m_sourceBox, m_list, m_loopTimer, m_menu};
        m_controller = new SearchController(widgets, m_app, m_tasks, [this] { ++m_plays; });
        QObject::connect(m_list, &ResultList::currentRowChanged, m_controller,
                         [this] { m_controller->currentRowChanged(); });

        SetFeedbackSoundHookForTesting([this](FeedbackSound s) { m_sounds.push_back(s); });
        SetMessageBoxHookForTesting([this](const Text& text, const Text& caption) {
            m_messages.push_back(U(caption) + "|" + U(text));
        });
    }

    void TearDown() override {
        waitForWorkers();
        delete m_controller;
        delete m_window;
        SetFeedbackSoundHookForTesting(nullptr);
        SetMessageBoxHookForTesting(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    void waitForWorkers() {
        QElapsedTimer t;
        t.start();
        while (m_tasks.Running() > 0 && t.elapsed() < 30000)
            QTest::qWait(5);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void type(const char* utf8) { m_keywordBox->setEditText(QString::fromUtf8(utf8)); }

    // Runs a key on the controller and waits until its search has been applied.
    template <typename Key> void andWait(Key key) {
        key();
        waitForWorkers();
    }

    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < m_list->count(); ++i)
            out.push_back(m_list->rowText(i).toStdString());
        return out;
    }

    void selectRowText(const char* utf8) {
        const QStringList& all = m_list->rows();
        ASSERT_EQ(all.count(QString::fromUtf8(utf8)), 1) << utf8;
        m_list->setCurrentRow(int(all.indexOf(QString::fromUtf8(utf8))));
    }

    test::DemoServiceRunner m_service;
    std::filesystem::path m_dir;
    AppState m_app;
    TaskRunner m_tasks;
    QWidget* m_window = nullptr;
    QComboBox* m_keywordBox = nullptr;
    QComboBox* m_sourceBox = nullptr;
    ResultList* m_list = nullptr;
    QTimer* m_loopTimer = nullptr;
    QMenu* m_menu = nullptr;
    SearchController* m_controller = nullptr;
    int m_plays = 0;
    std::vector<FeedbackSound> m_sounds;
    std::vector<std::string> m_messages;
};

TEST_F(SearchControllerTest, EnterInKeywordBoxSavesSearchesAndSelectsRowZero) {
    type("的");
    andWait([&] { m_controller->keywordBoxKey(kEnter); });

    EXPECT_EQ(U(IniRead(m_app.settingsFile(), G("关键词"), "1")), "的");
    ASSERT_EQ(m_list->count(), 21);
    EXPECT_EQ(rows().front(), "遥远的月光，歌手：林夏；专辑：夏日来信");
    EXPECT_EQ(rows().back(), "下一页、2");
    EXPECT_EQ(m_list->currentRow(), 0);
    EXPECT_TRUE(m_list->isVisible());
    EXPECT_TRUE(m_list->hasFocus());
    EXPECT_EQ(m_controller->playKeyList().size(), 20u);
    EXPECT_EQ(m_controller->lyricUrlList().size(), 20u);
    EXPECT_EQ(m_controller->searchState().keyword, "%E7%9A%84");
    EXPECT_EQ(m_controller->searchState().platformCode, "kw");
    ASSERT_FALSE(m_sounds.empty());
    EXPECT_EQ(m_sounds.front(), FeedbackSound::Enter);
    EXPECT_EQ(m_sounds.back(), FeedbackSound::Tick); // row 0 became current
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(SearchControllerTest, EmptyKeywordIsSavedAndSearchesNothing) {
    IniWrite(m_app.settingsFile(), G("关键词"), "1", "old");
    m_list->setRows({QStringLiteral("kept")});
    type("");
    m_controller->keywordBoxKey(kEnter);
    EXPECT_EQ(m_tasks.Running(), 0u);
    EXPECT_EQ(IniRead(m_app.settingsFile(), G("关键词"), "1"), "");
    EXPECT_EQ(rows(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(m_sounds.empty());
}

TEST_F(SearchControllerTest, EnterOnRowsPagesOrPlays) {
    type("的");
    andWait([&] { m_controller->keywordBoxKey(kEnter); });
    m_loopTimer->start(1000);

    selectRowText("下一页、2");
    m_sounds.clear();
    andWait([&] { m_controller->resultListKey(kEnter); });
    // Emptying the list is no row change: one tick, for row 0 of the new page.
    EXPECT_EQ(m_sounds, (std::vector<FeedbackSound>{FeedbackSound::Enter, FeedbackSound::Tick}));
    EXPECT_EQ(m_controller->searchState().page, 2);
    ASSERT_EQ(m_list->count(), 22);
    EXPECT_EQ(rows()[20], "上一页、1");
    EXPECT_EQ(rows()[21], "下一页、3");
    EXPECT_EQ(m_plays, 0);
    EXPECT_TRUE(m_loopTimer->isActive());

    // Paging asks the platform chosen now, for the same keyword.
    m_sourceBox->setCurrentIndex(3);
    selectRowText("下一页、3");
    andWait([&] { m_controller->resultListKey(kEnter); });
    EXPECT_EQ(m_controller->searchState().page, 3);
    EXPECT_EQ(m_controller->searchState().lastSearchUrl,
              m_service.base() + "/api/?shykey=brambell-demo&type=wyy&name=%E7%9A%84&page=3&limit=20");
    EXPECT_EQ(m_list->count(), 17);

    selectRowText("上一页、2");
    andWait([&] { m_controller->resultListKey(kEnter); });
    EXPECT_EQ(m_controller->searchState().page, 2);

    // Enter on a song plays it, turns the repeat off and keeps the page.
    m_list->setCurrentRow(9);
    m_controller->resultListKey(kEnter);
    EXPECT_EQ(m_plays, 1);
    EXPECT_FALSE(m_loopTimer->isActive());
    EXPECT_EQ(m_controller->searchState().page, 2);
    EXPECT_EQ(m_tasks.Running(), 0u);
}

TEST_F(SearchControllerTest, ApplicationsKeyOpensTheMenuOnlyOnSongRows) {
    m_controller->resultListKey(kApplications); // empty list
    EXPECT_FALSE(m_menu->isVisible());

    type("的");
    andWait([&] { m_controller->keywordBoxKey(kEnter); });
    selectRowText("下一页、2");
    m_controller->resultListKey(kApplications);
    EXPECT_FALSE(m_menu->isVisible());

    m_list->setCurrentRow(3);
    m_controller->resultListKey(kApplications);
    EXPECT_TRUE(m_menu->isVisible());
    EXPECT_EQ(m_menu->pos(), QCursor::pos() + QPoint(3, 3));
    m_menu->hide();

    // Backspace goes back to the keyword box and leaves its text alone.
    m_controller->resultListKey(kBackspace);
    EXPECT_TRUE(m_keywordBox->hasFocus());
    EXPECT_EQ(m_keywordBox->currentText(), QStringLiteral("的"));
}

TEST_F(SearchControllerTest, SingerViewSearchesTheRowsSinger) {
    type("的");
    andWait([&] { m_controller->keywordBoxKey(kEnter); });
    selectRowText("下一页、2");
    andWait([&] { m_controller->resultListKey(kEnter); });
    selectRowText("梦里的晚风，歌手：白露；专辑：白露为霜");

    andWait([&] { m_controller->showSingerSongs(); });
    EXPECT_EQ(m_controller->searchState().page, 1);
    EXPECT_EQ(U(m_controller->searchState().keyword), "白露"); // raw, not escaped
    ASSERT_EQ(m_list->count(), 7);
    for (const std::string& row : rows())
        EXPECT_NE(row.find("，歌手：白露；"), std::string::npos) << row;
    EXPECT_EQ(m_keywordBox->currentText(), QStringLiteral("的"));

    // On a paging row the keyword is empty; the search still runs and finds nothing.
    type("的");
    andWait([&] { m_controller->keywordBoxKey(kEnter); });
    selectRowText("下一页、2");
    andWait([&] { m_controller->showSingerSongs(); });
    EXPECT_EQ(m_controller->searchState().keyword, "");
    EXPECT_EQ(m_list->count(), 0);
    EXPECT_EQ(m_messages, std::vector<std::string>{"温馨提示！|未找到该歌曲！"});
}

// The ad-hoc server holds the answer to "slow" until the test has seen the rows of
// "fast", the search started after it: the late answer must then change nothing.
TEST_F(SearchControllerTest, ALaterSearchSupersedesAnEarlierOne) {
    std::mutex lock;
    std::condition_variable cv;
    bool releaseSlow = false;
    test::LocalServer server; // declared last: stopped (and its handlers finished) first
    server.server.Get("/api/", [&](const httplib::Request& req, httplib::Response& res) {
        const bool slow = req.get_param_value("name") == "slow";
        if (slow) {
            std::unique_lock guard(lock);
            cv.wait_for(guard, std::chrono::seconds(10), [&] { return releaseSlow; });
        }
        std::string body = "[";
        for (int i = 0; i < (slow ? 5 : 2); ++i)
            body += R"({"name":")" + std::string(slow ? "Slow" : "Fast") + std::to_string(i) +
                    R"(","singer":"S","pic":"x?down=1&id=)" + std::to_string(i + 10) +
                    R"(","album":"B","id":"1","url_lrc":"L","url":"u"},)";
        res.set_content(body + "]", "application/json");
    });
    server.start();
    m_app.serviceBaseUrl = server.base();

    type("slow");
    m_controller->keywordBoxKey(kEnter);
    type("fast");
    m_controller->keywordBoxKey(kEnter);
    QElapsedTimer t;
    t.start();
    while (m_list->count() == 0 && t.elapsed() < 10000)
        QTest::qWait(5);
    const std::vector<std::string> fastRows{"Fast0，歌手：S；专辑：B", "Fast1，歌手：S；专辑：B"};
    EXPECT_EQ(rows(), fastRows);
    // "slow" was stopped when "fast" started: its exchange is gone, not merely ignored.
    t.restart();
    while (m_tasks.Running() > 0 && t.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_EQ(m_tasks.Running(), 0u);
    {
        std::lock_guard guard(lock);
        releaseSlow = true;
    }
    cv.notify_all();
    waitForWorkers();

    EXPECT_EQ(rows(), fastRows);
    EXPECT_EQ(m_controller->playKeyList(), (std::vector<Text>{"10", "11"}));
    EXPECT_EQ(m_controller->lyricUrlList().size(), 2u);
    EXPECT_EQ(m_list->currentRow(), 0);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(SearchControllerTest, HangingServiceKeepsTheWindowResponsive) {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    test::LocalServer server; // declared last: stopped (and its handlers finished) first
    server.server.Get("/api/", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock guard(lock);
        cv.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
        res.status = 500;
        res.set_content("<html>busy</html>", "text/html");
    });
    server.start();
    m_app.serviceBaseUrl = server.base();

    type("abc");
    m_controller->keywordBoxKey(kEnter);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QTest::qWait(300);
    EXPECT_GE(ticks, 10); // the event loop kept running while the request hung
    EXPECT_EQ(m_tasks.Running(), 1u);
    EXPECT_EQ(m_list->count(), 0);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    cv.notify_all();
    waitForWorkers();
    EXPECT_EQ(m_messages, std::vector<std::string>{"温馨提示！|未找到该歌曲！"});

    // A refused connection ends the same way.
    m_messages.clear();
    m_app.serviceBaseUrl = test::RefusingBase();
    andWait([&] { m_controller->keywordBoxKey(kEnter); });
    EXPECT_EQ(m_messages, std::vector<std::string>{"温馨提示！|未找到该歌曲！"});
}

// A controller destroyed while its search still runs: the late result goes nowhere.
TEST_F(SearchControllerTest, ControllerMayGoAwayWhileItsSearchRuns) {
    test::LocalServer server;
    server.server.Get("/api/", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content("[]", "application/json");
    });
    server.start();
    m_app.serviceBaseUrl = server.base();
    type("x");
    m_controller->keywordBoxKey(kEnter);
    delete m_controller;
    m_controller = nullptr;
    waitForWorkers();
    EXPECT_TRUE(m_messages.empty());
}

// A service that keeps every answer alive with a byte just inside the receive limit
// would hold each search for ever: each new search stops the one before, so ten
// Enters leave one search, one thread and one connection, not ten.
TEST_F(SearchControllerTest, RepeatedSearchesAgainstATricklingServiceLeaveOneBehind) {
    auto count = [](const char* folder) {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };
    test::TricklingServer trickling(std::chrono::milliseconds(500), 1'000'000);
    m_app.serviceBaseUrl = trickling.url(""); // no trailing slash, like the settings give it
    auto search = [this](int i) {
        type(("k" + std::to_string(i)).c_str());
        m_controller->keywordBoxKey(kEnter);
    };
    auto settle = [&](int accepted) {
        QElapsedTimer t;
        t.start();
        while ((trickling.accepted() < accepted || trickling.open() > 1 || m_tasks.Running() > 1) &&
               t.elapsed() < 5000)
            QTest::qWait(10);
    };
    // What one search under way holds: its thread, its socket, curl's own descriptors.
    search(0);
    settle(1);
    const auto threadsWithOne = count("/proc/self/task");
    const auto descriptorsWithOne = count("/proc/self/fd");

    for (int i = 1; i < 10; ++i) {
        search(i);
        QTest::qWait(50);
    }
    settle(10);
    EXPECT_EQ(trickling.accepted(), 10);
    EXPECT_EQ(trickling.open(), 1);
    EXPECT_EQ(m_tasks.Running(), 1u);
    EXPECT_LE(count("/proc/self/task"), threadsWithOne);
    EXPECT_LE(count("/proc/self/fd"), descriptorsWithOne);
    EXPECT_EQ(m_list->count(), 0);
    EXPECT_TRUE(m_messages.empty());
}

// A huge answer is parsed and turned into rows off the UI thread; the UI thread
// only hands them to the list, and its event loop never stalls for long.
TEST_F(SearchControllerTest, HugeAnswerKeepsTheEventLoopResponsive) {
    constexpr int kSongs = 600'000;
    std::string answer = "[";
    answer.reserve(std::size_t(kSongs) * 64);
    for (int i = 0; i < kSongs; ++i)
        answer += R"({"id":)" + std::to_string(i) + R"(,"name":"N)" + std::to_string(i) +
                  R"(","album":"B","singer":"S","url_lrc":"L"},)";
    answer += "]";
    test::LocalServer server;
    server.server.Get("/api/", [&answer](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json");
    });
    server.start();
    m_app.serviceBaseUrl = server.base();
    m_sourceBox->setCurrentIndex(3);

    // Between two turns of the event loop while the search runs: the longest stretch
    // of the UI thread's own work (its processor time, which a loaded machine does not
    // inflate), and the longest wall-clock stretch, for the record.
    auto cpuNow = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    };
    QElapsedTimer sinceLastTick;
    qint64 longestGap = 0, longestBusy = 0, lastCpu = cpuNow();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceLastTick.restart());
        const qint64 cpu = cpuNow();
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        lastCpu = cpu;
    });
    type("huge");
    sinceLastTick.start();
    ticker.start(5);
    m_controller->keywordBoxKey(kEnter);
    QElapsedTimer t;
    t.start();
    while (m_list->count() == 0 && t.elapsed() < 60000)
        QTest::qWait(5);
    QTest::qWait(200); // the turns after the rows arrived count too
    ticker.stop();
    EXPECT_LE(longestBusy, 100) << "longest wall-clock gap " << longestGap << " ms";

    // The rows are the songs in answer order, then the next-page row. (The matcher's
    // time budget may end a huge answer early; whatever it found is shown whole.)
    const int songs = m_list->count() - 1;
    ASSERT_GE(songs, 20);
    EXPECT_EQ(m_controller->playKeyList().size(), std::size_t(songs));
    bool same = true;
    for (int i = 0; i < songs && same; ++i) {
        const QString expected = ToQString(MakeRowText("N" + std::to_string(i), "S", "B"));
        same = m_list->rowText(i) == expected;
        EXPECT_TRUE(same) << "row " << i << ": " << m_list->rowText(i).toStdString();
    }
    EXPECT_EQ(m_list->rowText(songs), ToQString(NextPageRow(2)));
    RecordProperty("songs", songs);
    EXPECT_EQ(m_list->currentRow(), 0);
}

} // namespace
} // namespace brambell
