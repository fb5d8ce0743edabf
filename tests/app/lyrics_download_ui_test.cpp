// "查看歌词" and the "下载" entries in-process on the offscreen platform: the
// controllers over a real result list, against the demo service and a service of the
// test's own that records what it was asked and serves titles of its choosing.
#include "app/download_controller.h"
#include "app/feedback_sounds.h"
#include "app/lyrics_controller.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "catalogue/local_service.h"
#include "support/trickling_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace brambell {
namespace {

using test::G;
using test::U;
namespace fs = std::filesystem;

// Drives the lyrics and download controllers against a local HTTP service. Each test builds a
// window with a keyword box, a source box and a real result list, then searches through
// SearchController so that rows and play keys exist, and only then opens lyrics or starts
// downloads. TestService answers the search, download-address, lyrics and media requests and
// records each target, so tests can check the exact addresses asked for. Hooks installed in SetUp
// capture sounds, message boxes, questions and sent keystrokes instead of acting on them. Files
// land in a per-test temporary folder that TearDown removes after the task runner is shut down.
constexpr int kQq = 2;

// One search row as TestService reports it. The id goes into the mid/media_mid it hands out and
// into the media name, so song 1 is fetched as /media/1.<ext>.
struct Song {
    std::string title, singer, album;
    int id = 0;
};

// The search service as far as these tests need it, on 127.0.0.1: qq-form search
// answers for `songs`, download addresses ("" and "1" give an MP3, other codes a
// FLAC), lyrics, and the media itself. Records every request target.
class TestService {
  public:
    // Sends every /api/ request through api() and serves /media/<digits>.<mp3|flac>. The media
    // route reads mediaDelayMs and failMedia afresh on each request, so a test can change them
    // between downloads.
    explicit TestService(std::vector<Song> songs) : m_songs(std::move(songs)) {
        auto& s = m_server.server;
        s.Get("/api/", [this](const httplib::Request& req, httplib::Response& res) { api(req, res); });
        s.Get(R"(/media/(\d+)\.(mp3|flac))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The delay keeps a transfer in flight long enough for two downloads to overlap in
            // TwoDownloadsAtOnceKeepTheirOwnNames.
            std::this_thread::sleep_for(std::chrono::milliseconds(mediaDelayMs.load()));
            if (failMedia) {
                res.status = 500;
                return;
            }
            // A body of its own for every transfer, so a replaced file shows it.
            res.set_content("media " + std::string(req.matches[1]) + "." + std::string(req.matches[2]) +
                                " #" + std::to_string(++m_transfers) + std::string(64 * 1024, 'x'),
                            "audio/mpeg");
        });
        m_server.start();
    }
    // Wakes any lyrics request parked by silentLyrics so that its handler can return.
    ~TestService() { releaseSilent(); }

    [[nodiscard]] std::string base() const { return m_server.base(); }
    // Returns a copy taken under the lock, because server threads append to the list while a test
    // reads it.
    [[nodiscard]] std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The flag is set under the mutex before notifying, so a waiting predicate cannot miss it. It
    // is never reset, so any silent lyrics request after a release returns at once.
    void releaseSilent() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
    }

    // Where the download addresses point ("http://host:port/folder/"); empty: here.
    void setMediaBase(std::string base) {
        std::lock_guard lock(m_mutex);
        m_mediaBase = std::move(base);
    }

    // The lyrics answer; empty: a 404.
    void setLyrics(std::string body) {
        std::lock_guard lock(m_mutex);
        m_lyrics = std::move(body);
    }

    // While true, a lyrics request holds its connection open without answering until
    // releaseSilent(). The flag is read under m_mutex on each lrc request.
    std::atomic<bool> silentLyrics{false};
    // When true, every media request gets status 500 and no body.
    std::atomic<bool> failMedia{false};
    // Milliseconds each media answer sleeps before replying.
    std::atomic<int> mediaDelayMs{0};

  private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(req.target);
    }

    // Dispatches on the "type" parameter: qq (search), qq_url (download address), lrc (lyrics).
    // Any other type gets a 404.
    void api(const httplib::Request& req, httplib::Response& res) {
        record(req);
        const std::string type = req.get_param_value("type");
        if (type == "qq") {
            // The JSON is built by concatenation with the fields inserted verbatim, so test titles
            // must need no JSON escaping. url_lrc points back at this service, and url carries
            // mid=M<id> and media_mid=MM<id>, which the download request echoes back (see the
            // qq_url check in EachQualityDownloadsUnderItsNameAndExtension).
            std::string out = R"({"code":200,"data":[)";
            for (std::size_t i = 0; i < m_songs.size(); ++i) {
                const Song& s = m_songs[i];
                out += (i ? "," : "") + std::string(R"({"name":")") + s.title +
                       R"(","desc":"d","pay":1,"singer":")" + s.singer + R"(","id":)" + std::to_string(s.id) +
                       R"(,"time":200,"album":")" + s.album + R"(","pic":"p","url_lrc":")" + base() +
                       "/api/?type=lrc&id=" + std::to_string(s.id) + R"(","url":"http://x/?mid=M)" +
                       std::to_string(s.id) + "&media_mid=MM" + std::to_string(s.id) + R"("})";
            }
            res.set_content(out + "]}", "application/json; charset=utf-8");
        } else if (type == "qq_url") {
            // The mid is expected as "M" plus the song id. substr(1) drops the "M", so mid=M1
            // gives "1".
            const std::string id = req.get_param_value("mid").substr(1);
            const std::string qn = req.get_param_value("qn");
            std::lock_guard lock(m_mutex);
            const std::string media = m_mediaBase.empty() ? base() + "/media/" : m_mediaBase;
            // An empty or "1" quality code gives an MP3 and anything else a FLAC. For example,
            // qn=atmos with the default base answers <base>/media/1.flac.
            res.set_content(media + id + ((qn.empty() || qn == "1") ? ".mp3" : ".flac"), "text/plain");
        } else if (type == "lrc") {
            // A unique_lock is needed because wait() unlocks it. While held, record(), requests()
            // and the setters can still take the mutex.
            std::unique_lock lock(m_mutex);
            if (silentLyrics) {
                m_release.wait(lock, [this] { return m_released; });
                return;
            }
            // An empty lyrics body stands for a failed request, so setLyrics("") makes the
            // controller see a 404.
            if (m_lyrics.empty())
                res.status = 404;
            else
                res.set_content(m_lyrics, "application/json; charset=utf-8");
        } else {
            res.status = 404;
        }
    }

    // Fixed at construction and only read afterwards, so api() reads it without the lock.
    std::vector<Song> m_songs;
    test::LocalServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;             // guarded by m_mutex
    std::vector<std::string> m_requests; // guarded by m_mutex
    std::string m_lyrics;                // guarded by m_mutex
    std::string m_mediaBase;             // guarded by m_mutex
    // Atomic because media handlers increment it on server threads.
    std::atomic<int> m_transfers{0};
};

// Polls every 5 ms through QTest::qWait, which runs the event loop so that queued controller
// signals are delivered. It returns done() once more at the end, so a condition met exactly at the
// deadline still counts. The default limit is 10 s.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// Reads the whole file as bytes. A missing file gives an empty string rather than an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names of everything under `folder`, sub-folders included, relative to it.
std::set<std::string> entries(const fs::path& folder) {
    // A folder that does not exist makes recursive_directory_iterator throw
    // std::filesystem::filesystem_error.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out.insert(fs::relative(e.path(), folder).string());
    return out;
}

class LyricsDownloadTest : public testing::Test {
  protected:
    // The root is named from the process id and the test name, so concurrent runs and successive
    // tests never share files. remove_all first clears anything a crashed earlier run left behind.
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("brambell-lyrics-download-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_folder = m_root / "Brambell";
        fs::create_directories(m_folder);
        m_app.programDir = m_root / "program";
        fs::create_directories(m_app.programDir);
        // Appears in each address request as shykey=k.
        m_app.serviceKey = "k";
        // Download tests compare the window title against this, since a running download appends a
        // progress note to it.
        m_app.baseTitle = "Brambell_test";

        m_window = new QWidget;
        m_window->setWindowTitle(ToQString(m_app.baseTitle));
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
        m_menu = new QMenu(m_window);
        layout->addWidget(m_keywordBox);
        layout->addWidget(m_sourceBox);
        layout->addWidget(m_list);
        m_window->show();

        // Every widget is parented to m_window, so deleting the window in TearDown deletes them
        // all.
        SearchWidgets widgets{m_window, m_keywordBox, m_sourceBox, m_list, m_loopTimer, m_menu};
        // One TaskRunner is shared by all three controllers. TearDown shuts it down before
        // deleting any of them.
        m_tasks = std::make_unique<TaskRunner>();
        m_search = new SearchController(widgets, m_app, *m_tasks, [] {});
        // Records the keystrokes instead of sending them and reports success, so the lyrics
        // window's Space key can be checked through m_keys.
        m_lyrics =
            new LyricsController(*m_search, m_app, *m_tasks, [this](const std::vector<KeyStroke>& keys) {
                m_keys.insert(m_keys.end(), keys.begin(), keys.end());
                return true;
            });
        m_downloads = new DownloadController(*m_search, m_app, *m_tasks, m_window, m_folder);
        // Each finished download pushes whether the file was saved. downloadAndWait waits for this
        // list to grow.
        QObject::connect(m_downloads, &DownloadController::finished,
                         [this](bool saved) { m_finished.push_back(saved); });

        SetFeedbackSoundHookForTesting([this](FeedbackSound s) { m_sounds.push_back(s); });
        // Messages and questions are stored as "caption|text" for exact comparison. A question
        // returns m_answer, so a test sets m_answer to false to decline.
        SetMessageBoxHookForTesting([this](const Text& text, const Text& caption) {
            m_messages.push_back(U(caption) + "|" + U(text));
        });
        SetQuestionHookForTesting([this](const Text& text, const Text& caption) {
            m_questions.push_back(U(caption) + "|" + U(text));
            return m_answer;
        });
    }

    void TearDown() override {
        // Stopping the workers first means no task can report to a deleted controller.
        // processEvents then delivers results already queued while the controllers are still
        // alive. The controllers go before the window whose widgets they use, and the hooks are
        // cleared so later tests never write into this fixture's vectors.
        m_tasks->Shutdown(std::chrono::seconds(5));
        QCoreApplication::processEvents();
        delete m_lyrics;
        delete m_downloads;
        delete m_search;
        delete m_window;
        m_tasks.reset();
        SetFeedbackSoundHookForTesting(nullptr);
        SetMessageBoxHookForTesting(nullptr);
        SetQuestionHookForTesting(nullptr);
        fs::remove_all(m_root);
    }

    // Searches `base` on `platform` and selects the first row.
    void search(const std::string& base, int platform, const char* keyword = "x") {
        // A failed ASSERT here only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. The search counts as done once playKeyList is non-empty, that
        // is, once the results have arrived.
        m_app.serviceBaseUrl = base;
        m_sourceBox->setCurrentIndex(platform);
        m_keywordBox->setEditText(QString::fromUtf8(keyword));
        m_search->keywordBoxKey(13);
        ASSERT_TRUE(waitUntil([this] { return !m_search->playKeyList().empty(); }));
        m_list->setCurrentRow(0);
        m_sounds.clear(); // the search's own
    }

    void downloadAndWait(DownloadChoice choice) {
        // Counting from the current size lets the helper be called repeatedly in one test. It
        // returns on the next finished signal, whichever download sent it.
        const std::size_t before = m_finished.size();
        m_downloads->download(choice);
        ASSERT_TRUE(waitUntil([&] { return m_finished.size() > before; }));
    }

    fs::path m_root, m_folder;
    AppState m_app;
    QWidget* m_window = nullptr;
    QComboBox* m_keywordBox = nullptr;
    QComboBox* m_sourceBox = nullptr;
    ResultList* m_list = nullptr;
    QTimer* m_loopTimer = nullptr;
    QMenu* m_menu = nullptr;
    SearchController* m_search = nullptr;
    std::unique_ptr<TaskRunner> m_tasks;
    LyricsController* m_lyrics = nullptr;
    DownloadController* m_downloads = nullptr;
    std::vector<KeyStroke> m_keys;
    std::vector<bool> m_finished;
    std::vector<FeedbackSound> m_sounds;
    std::vector<std::string> m_messages, m_questions;
    bool m_answer = true;
};

// With these rows, row 0 is saved as "歌一，歌手：甲.<ext>" and titled "歌一，歌手：甲；专辑：专一".
const std::vector<Song> kSongs = {{"歌一", "甲", "专一", 1}, {"歌二", "乙", "专二", 2}};

// ---- lyrics ----

TEST_F(LyricsDownloadTest, LyricsWindowShowsTheRowsLyrics) {
    // Uses the demo service with its own key in place of TestService, so real lyrics content is
    // parsed.
    test::DemoServiceRunner demo;
    m_app.serviceKey = test::DemoServiceRunner::key();
    ASSERT_NO_FATAL_FAILURE(search(demo.base(), 0, "的"));
    m_list->setCurrentRow(1);
    const QString rowText = m_list->rowText(1);

    m_lyrics->open();
    ASSERT_TRUE(waitUntil([&] { return m_lyrics->window() && m_lyrics->window()->isVisible(); }));
    LyricsWindow* w = m_lyrics->window();
    EXPECT_EQ(w->windowTitle(), rowText);
    const QString text = w->textBox()->toPlainText();
    // The song title is the row text up to the first "，". For example, "歌一，歌手：甲；专辑：专一" gives "歌一".
    const QString title = rowText.section(QStringLiteral("，"), 0, 0);
    EXPECT_TRUE(text.startsWith(title + QStringLiteral(" - "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n我们走过的路，都还在\n")))
        << "the empty line is gone: " << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[00:"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\\n"))) << text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->textBox()->hasFocus(); }, 2000));
    EXPECT_FALSE(w->editBox()->isVisible());
    EXPECT_EQ(w->editBox()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(w->textBox()->isReadOnly());
    EXPECT_FALSE(w->textBox()->accessibleName().isEmpty());
    // Exactly one Click sound, and only because lyrics were shown.
    EXPECT_EQ(m_sounds, std::vector<FeedbackSound>{FeedbackSound::Click});

    // Editing keys change nothing; Space sends Ctrl+L; Backspace closes.
    QTest::keyClicks(w->textBox(), QStringLiteral("ab"));
    QTest::keyClick(w->textBox(), Qt::Key_Delete);
    EXPECT_EQ(w->textBox()->toPlainText(), text);
    QTest::keyClick(w->textBox(), Qt::Key_Space);
    // Four strokes, Ctrl and L pressed and then released, as lyrics_window_test.cpp checks in
    // detail.
    ASSERT_EQ(m_keys.size(), 4u);
    EXPECT_EQ(m_keys[0].vk, 17);
    EXPECT_EQ(m_keys[1].vk, 76);
    // The QPointer turns null only when the window is deleted, so closing here means deletion.
    QPointer<LyricsWindow> guard(w);
    QTest::keyClick(w->textBox(), Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(LyricsDownloadTest, FailedOrUntaggedLyricsShowTheFailureText) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    // Opens the lyrics, waits for the shown signal, and checks that no sound was added, since a
    // failure plays no click.
    const auto shownText = [&] {
        const std::size_t before = m_sounds.size();
        QSignalSpy shown(m_lyrics, &LyricsController::shown);
        m_lyrics->open();
        EXPECT_TRUE(shown.wait(10000));
        EXPECT_EQ(m_sounds.size(), before) << "no click without lyrics";
        return m_lyrics->window()->textBox()->toPlainText().toStdString();
    };
    service.setLyrics("[00:01.00]a\n[00:02.00]b\n"); // real line breaks only
    EXPECT_EQ(shownText(), "歌词无法加载，请稍后重试！");
    service.setLyrics(""); // the request fails
    EXPECT_EQ(shownText(), "歌词无法加载，请稍后重试！");
    // The window keeps the selected row's text as its title even when showing the failure text.
    EXPECT_EQ(m_lyrics->window()->windowTitle().toStdString(), "歌一，歌手：甲；专辑：专一");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LyricsDownloadTest, SilentServerLeavesTheWindowWorkingAndANewerRequestWins) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    service.silentLyrics = true;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // The timer counts event-loop iterations. About 30 ticks are expected in 300 ms if the loop is
    // never blocked.
    timer.start(10);
    QElapsedTimer t;
    t.start();
    m_lyrics->open();
    EXPECT_LT(t.elapsed(), 200) << "open() returns at once";
    QTest::qWait(300);
    EXPECT_GE(ticks, 10) << "the event loop ran while the request waited";
    // No window appears while the only request is still unanswered.
    EXPECT_EQ(m_lyrics->window(), nullptr);

    // A newer request on another row supersedes the waiting one.
    service.silentLyrics = false;
    m_list->setCurrentRow(1);
    QSignalSpy shown(m_lyrics, &LyricsController::shown);
    m_lyrics->open();
    ASSERT_TRUE(shown.wait(10000));
    // Releasing the old request after the newer one is shown tests that a late answer cannot
    // replace or re-show the window. The shown count staying at 1 confirms this.
    service.releaseSilent();
    QTest::qWait(200);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(m_lyrics->window()->windowTitle().toStdString(), "歌二，歌手：乙；专辑：专二");
}

// ---- downloads ----

TEST_F(LyricsDownloadTest, EachQualityDownloadsUnderItsNameAndExtension) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    // For each menu choice: the quality code expected in the address request and the extension of
    // the saved file.
    const struct {
        DownloadChoice choice;
        const char* code;
        const char* extension;
    } cases[] = {
        {DownloadChoice::StandardMp3, "", ".mp3"},    {DownloadChoice::HighMp3, "1", ".mp3"},
        {DownloadChoice::LosslessFlac, "2", ".flac"}, {DownloadChoice::HiRes, "atmos", ".flac"},
        {DownloadChoice::Surround, "hifi", ".flac"},  {DownloadChoice::Master, "master", ".flac"},
    };
    const std::string name = "歌一，歌手：甲";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::size_t questions = m_questions.size();
        downloadAndWait(c.choice);
        EXPECT_EQ(m_finished.back(), true);
        const auto requests = service.requests();
        // The second-to-last request is the address lookup and the last is the media transfer,
        // both for song 1.
        EXPECT_EQ(requests[requests.size() - 2],
                  "/api/?type=qq_url&mid=M1&media_mid=MM1&qn=" + std::string(c.code) + "&shykey=k");
        EXPECT_EQ(requests.back(), std::string("/media/1") + c.extension);
        const std::string content = readFile(m_folder / (name + c.extension));
        EXPECT_EQ(content.rfind(std::string("media 1") + c.extension, 0), 0u) << content.substr(0, 20);
        // Only the two MP3 choices raise the quality question. With m_answer true they go on to
        // download.
        EXPECT_EQ(m_questions.size(), questions + (std::string(c.extension) == ".mp3" ? 1 : 0));
    }
    EXPECT_EQ(m_questions.front(),
              "是否下载！|未找到您所选的音质，程序将默认下载高品质(MP3),您要继续下载吗？");
    // All six downloads share one name, so only one .mp3 and one .flac remain: each later transfer
    // replaced the earlier file.
    EXPECT_EQ(entries(m_folder), (std::set<std::string>{name + ".mp3", name + ".flac"}));
    EXPECT_EQ(m_sounds, std::vector<FeedbackSound>(6, FeedbackSound::DownloadDone));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Brambell_test");
}

TEST_F(LyricsDownloadTest, CancelAtTheQuestionDownloadsNothing) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    m_answer = false;
    // Declining still emits finished, or downloadAndWait would fail the test.
    downloadAndWait(DownloadChoice::HighMp3);
    EXPECT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(entries(m_folder).empty());
    // The last request is the address lookup, so declining happens after the address is fetched
    // and before any media request.
    EXPECT_EQ(service.requests().back().rfind("/api/?type=qq_url", 0), 0u) << "no media requested";
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_sounds.empty());
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Brambell_test");
}

TEST_F(LyricsDownloadTest, SecondDownloadReplacesAndAFailedOneKeepsTheFile) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    const fs::path file = m_folder / "歌一，歌手：甲.flac";
    downloadAndWait(DownloadChoice::LosslessFlac);
    const std::string first = readFile(file);
    downloadAndWait(DownloadChoice::LosslessFlac);
    const std::string second = readFile(file);
    EXPECT_NE(first, second) << "replaced";
    // "#2" proves the file holds the second transfer's body, not a copy of the first.
    EXPECT_EQ(second.rfind("media 1.flac #2", 0), 0u);

    service.failMedia = true;
    downloadAndWait(DownloadChoice::LosslessFlac);
    EXPECT_EQ(m_finished.back(), false);
    EXPECT_EQ(m_messages, std::vector<std::string>{"|未获取到该音质的下载链接，请更换来源后重试！"});
    EXPECT_EQ(readFile(file), second);
    // The failed transfer leaves no extra or partial file next to the kept one.
    EXPECT_EQ(entries(m_folder), std::set<std::string>{file.filename().string()}) << "no partial file";
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Brambell_test");
}

TEST_F(LyricsDownloadTest, TitlesWithPathSeparatorsSaveInsideTheFolder) {
    // Titles with separators. The expected names show each "/" becoming "_", so "../../逃出" is
    // saved as ".._.._逃出".
    TestService service({{"../../逃出", "甲", "专", 1}, {"a/b", "乙", "专", 2}});
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    downloadAndWait(DownloadChoice::LosslessFlac);
    m_list->setCurrentRow(1);
    downloadAndWait(DownloadChoice::LosslessFlac);
    EXPECT_EQ(entries(m_folder), (std::set<std::string>{".._.._逃出，歌手：甲.flac", "a_b，歌手：乙.flac"}));
    std::set<std::string> outside = entries(m_root);
    // The fixture's program folder is left out; everything else under the root must lie inside
    // Brambell.
    std::erase_if(outside, [](const std::string& e) { return e.rfind("program", 0) == 0; });
    EXPECT_EQ(outside, (std::set<std::string>{"Brambell", "Brambell/.._.._逃出，歌手：甲.flac",
                                              "Brambell/a_b，歌手：乙.flac"}));
}

TEST_F(LyricsDownloadTest, TwoDownloadsAtOnceKeepTheirOwnNames) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    // With 400 ms per media answer, both transfers are still running when running() and the title
    // are checked.
    service.mediaDelayMs = 400;
    m_downloads->download(DownloadChoice::LosslessFlac);
    m_list->setCurrentRow(1);
    // Row 1 is selected between the calls, so the second download must use row 1's name and its
    // own quality.
    m_downloads->download(DownloadChoice::HighMp3);
    EXPECT_EQ(m_downloads->running(), 2);
    ASSERT_TRUE(
        waitUntil([&] { return m_window->windowTitle().endsWith(QStringLiteral("下载中，请稍后...")); }));
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Brambell_test：下载中，请稍后...");
    ASSERT_TRUE(waitUntil([&] { return m_finished.size() == 2; }));
    EXPECT_EQ(m_finished, (std::vector<bool>{true, true}));
    EXPECT_EQ(readFile(m_folder / "歌一，歌手：甲.flac").rfind("media 1.flac", 0), 0u);
    EXPECT_EQ(readFile(m_folder / "歌二，歌手：乙.mp3").rfind("media 2.mp3", 0), 0u);
    EXPECT_EQ(entries(m_folder).size(), 2u);
    EXPECT_EQ(m_window->windowTitle().toStdString(), "Brambell_test");
}

TEST_F(LyricsDownloadTest, StoppingDuringATransferLeavesNoFile) {
    TestService service(kSongs);
    ASSERT_NO_FATAL_FAILURE(search(service.base(), kQq));
    // Media that arrives a byte every millisecond: the transfer is under way, with
    // bytes written, when the program quits.
    test::TricklingServer media(std::chrono::milliseconds(1), 10 * 1024 * 1024);
    service.setMediaBase("http://127.0.0.1:" + std::to_string(media.port()) + "/media/");
    m_downloads->download(DownloadChoice::LosslessFlac);
    ASSERT_TRUE(
        waitUntil([&] { return m_window->windowTitle().endsWith(QStringLiteral("请稍后...")); }, 3000))
        << testing::PrintToString(m_messages) << " finished " << m_finished.size() << " "
        << testing::PrintToString(service.requests());
    // Gives the transfer time to write some bytes before the shutdown.
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    // Shutdown must interrupt the trickling transfer, so it is expected well under one second
    // rather than at the 5 s limit.
    EXPECT_TRUE(m_tasks->Shutdown(std::chrono::seconds(5)));
    EXPECT_LT(t.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(entries(m_folder).empty()) << testing::PrintToString(entries(m_folder));
    EXPECT_TRUE(m_messages.empty()) << "quitting is no failure";
    EXPECT_TRUE(m_sounds.empty());
}

TEST_F(LyricsDownloadTest, RefusalsWaitWithoutFreezingAndTakeNoSecondAction) {
    const std::string message1 = "温馨提示！|该平台此音质需要解密，作者正在努力中，请先转到其他平台下载。";
    m_sourceBox->setCurrentIndex(0);
    // On source 0, HiRes and Surround are refused at once with the same message, and no task is
    // started.
    m_downloads->download(DownloadChoice::HiRes);
    m_downloads->download(DownloadChoice::Surround);
    EXPECT_EQ(m_messages, (std::vector<std::string>{message1, message1}));

    const struct {
        int platform;
        const char* message;
        int waitMs;
    } waits[] = {{0, "温馨提示！|此平台母带音质作者正在努力解析中！", 1500},
                 {1, "温馨提示！|此平台母带音质暂不可下载！", 2000}};
    // Master waits 1500 ms on source 0 and 2000 ms on source 1 inside download() before its
    // message. The loop checks the duration with about 20 ms of slack below and one second above.
    for (const auto& w : waits) {
        m_messages.clear();
        m_sourceBox->setCurrentIndex(w.platform);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        // A second entry chosen during the wait does nothing.
        QTimer::singleShot(100, [&] { m_downloads->download(DownloadChoice::HiRes); });
        QElapsedTimer t;
        t.start();
        m_downloads->download(DownloadChoice::Master);
        EXPECT_GE(t.elapsed(), w.waitMs - 20);
        EXPECT_LT(t.elapsed(), w.waitMs + 1000);
        // Half the ideal tick count, e.g. 1500 / 20 / 2 = 37, shows that the wait keeps the event
        // loop running.
        EXPECT_GE(ticks, w.waitMs / 20 / 2) << "the event loop ran during the wait";
        EXPECT_EQ(m_messages, std::vector<std::string>{w.message});
    }
    // None of the refusals, nor the entry chosen during a wait, started a task.
    EXPECT_EQ(m_tasks->Running(), 0u);
}

} // namespace
} // namespace brambell
