// The player in the real shell on the offscreen platform: keys and menu items of
// the main window, the demo service behind a recording relay, and a recording
// audio library, so that every request and every library call can be checked.
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/player_controller.h"
#include "app/search_controller.h"
#include "app/shell_fixture.h"
#include "catalogue/local_service.h"
#include "player/recording_audio_library.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <mutex>
#include <set>

namespace brambell {
namespace {

// Forwards every request to the demo service (keeping the Host header, so the
// addresses it hands out point back here) and records what it was asked; the
// play-address request of a chosen song id can be held back.
class RecordingRelay {
  public:
    explicit RecordingRelay(const std::string& target) {
        const int port = std::stoi(target.substr(target.rfind(':') + 1));
        server.server.Get(".*", [this, port](const httplib::Request& req, httplib::Response& res) {
            int delay = 0;
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(req.target);
                if (auto it = m_delayMs.find(req.get_param_value("id")); it != m_delayMs.end())
                    delay = it->second;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            httplib::Client client("127.0.0.1", port);
            httplib::Headers headers{{"Host", req.get_header_value("Host")}};
            if (req.has_header("Range"))
                headers.emplace("Range", req.get_header_value("Range"));
            auto answer = client.Get(req.target.c_str(), headers);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            for (const char* name : {"Content-Range", "Accept-Ranges"}) {
                if (answer->has_header(name))
                    res.set_header(name, answer->get_header_value(name));
            }
            res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
        });
        server.start();
    }

    void delayId(const std::string& id, int ms) {
        std::lock_guard lock(m_mutex);
        m_delayMs[id] = ms;
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

    test::LocalServer server;

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::map<std::string, int> m_delayMs;
};

class PlayerUiTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const std::filesystem::path programDir =
            std::filesystem::path(m_dir.path().toStdString()) / "program";
        std::filesystem::create_directory(programDir);
        const auto updater = programDir / "update";
        std::ofstream(updater) << "#!/bin/sh\n";
        std::filesystem::permissions(updater, std::filesystem::perms::owner_all);
        ASSERT_TRUE(IniWrite(programDir / "brbl.ini", "update", "alert", "1"));
        setenv("BRAMBELL_INFO_SERVER", "127.0.0.1:1", 1);
        setenv("BRAMBELL_SERVICE_URL", m_relay.server.base().c_str(), 1);
        setenv("BRAMBELL_SERVICE_KEY", test::DemoServiceRunner::key().c_str(), 1);
        SetMessageBoxHookForTesting([this](const Text& text, const Text&) { m_messages.push_back(text); });
        SetFeedbackSoundHookForTesting([](FeedbackSound) {});

        ShellOptions options;
        options.programDir = programDir;
        options.downloadFolder = std::filesystem::path(m_dir.path().toStdString()) / "Brambell";
        options.speech = std::make_shared<test::NoSpeech>();
        options.enforceSingleInstance = [](const std::string&) {};
        options.openUrl = [](const QUrl&) { return true; };
        options.audio = m_library;
        m_shell = std::make_unique<Shell>(std::move(options));
        m_shell->prepare();
        ASSERT_TRUE(m_shell->loadMainWindow());
        m_player = dynamic_cast<PlayerController*>(&m_shell->player());
        ASSERT_NE(m_player, nullptr);
        ASSERT_TRUE(test::WaitFor([this] { return m_player->engineReady(); }));

        // A page of songs, the first one current.
        MainWindow* w = m_shell->mainWindow();
        w->keywordBox()->setEditText(QStringLiteral("的"));
        QTest::keyClick(w->keywordBox(), Qt::Key_Return);
        ASSERT_TRUE(test::WaitFor(
            [&] { return search().playKeyList().size() >= 3 && search().runningSearches() == 0; }));
        m_library->take();
    }

    void TearDown() override {
        m_shell.reset();
        SetMessageBoxHookForTesting({});
        SetFeedbackSoundHookForTesting({});
    }

    SearchController& search() { return m_shell->bindings()->search(); }
    QListWidget* list() { return m_shell->mainWindow()->resultList(); }

    void enterOnRow(int row) {
        list()->setFocus();
        list()->setCurrentRow(row);
        QTest::keyClick(list(), Qt::Key_Return);
    }
    // The address the demo service hands out for song row `row`, through the relay.
    std::string mediaOf(int row) {
        const demo::DemoSong* song = m_service.catalogue().byId(std::stoi(search().playKeyList()[row]));
        return m_relay.server.base() + "/media/" + song->mediaBase + ".mp3";
    }
    bool settled() { return !m_player->busy() && m_player->playerState().handle != 0; }
    std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls,
                                               const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    QTemporaryDir m_dir;
    test::DemoServiceRunner m_service;
    RecordingRelay m_relay{m_service.base()};
    std::shared_ptr<test::RecordingAudioLibrary> m_library = std::make_shared<test::RecordingAudioLibrary>();
    std::unique_ptr<Shell> m_shell;
    PlayerController* m_player = nullptr;
    std::vector<Text> m_messages;
};

TEST_F(PlayerUiTest, EnterResolvesThenOpensThePlayAddressAndSpaceToggles) {
    enterOnRow(1);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const std::string id = search().playKeyList()[1];
    const std::vector<std::string> targets = m_relay.targets();
    const auto play = std::find(targets.begin(), targets.end(),
                                "/api/?type=kw_url&id=" + id + "&qn=1&shykey=brambell-demo");
    ASSERT_NE(play, targets.end());

    const std::string h = std::to_string(m_player->playerState().handle);
    EXPECT_EQ(m_library->take(),
              (std::vector<std::string>{"StreamFree 0", "StreamCreateUrl " + mediaOf(1) + " 0 0",
                                        "ChannelPlay " + h + " resume", "ChannelSetAttribute " + h + " 2",
                                        "ChannelGetLength " + h + " 0"}));
    EXPECT_NEAR(m_library->stream(m_player->playerState().handle).volume, 0.8f, 1e-6);

    QTest::keyClick(list(), Qt::Key_Space);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(m_library->take(),
              (std::vector<std::string>{"ChannelPause " + h, "ChannelPlay " + h + " resume"}));
}

TEST_F(PlayerUiTest, EnterWithNoCurrentRowResolvesNothing) {
    list()->setCurrentRow(-1);
    list()->setFocus();
    const std::size_t before = m_relay.targets().size();
    QTest::keyClick(list(), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_EQ(m_relay.targets().size(), before);
    EXPECT_FALSE(m_player->busy());
}

TEST_F(PlayerUiTest, LaterEnterWinsOverASlowResolution) {
    m_relay.delayId(search().playKeyList()[0], 800);
    enterOnRow(0);
    ASSERT_TRUE(
        test::WaitFor([this] { return m_relay.targets().back().find("kw_url") != std::string::npos; }));
    enterOnRow(2);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    QTest::qWait(1200); // past the held-back answer
    const std::vector<std::string> opened = callsStartingWith(m_library->take(), "StreamCreateUrl");
    EXPECT_EQ(opened, std::vector<std::string>{"StreamCreateUrl " + mediaOf(2) + " 0 0"});
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
}

TEST_F(PlayerUiTest, StreamOfASupersededRequestIsFreed) {
    m_library->slowUrlMs[mediaOf(0)] = 600;
    enterOnRow(0);
    ASSERT_TRUE(test::WaitFor([this] {
        return m_player->busy() && m_library->liveStreams().empty() &&
               m_relay.targets().back().find("kw_url") != std::string::npos;
    }));
    QTest::qWait(100); // the slow opening is under way
    enterOnRow(2);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    QTest::qWait(800);
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
    EXPECT_EQ(callsStartingWith(m_library->take(), "StreamCreateUrl").size(), 2u);
}

TEST_F(PlayerUiTest, LoopRestartsTheTrackOnceItHasEnded) {
    list()->setCurrentRow(1);
    m_shell->mainWindow()->loopAction()->trigger();
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    const StreamHandle first = m_player->playerState().handle;
    QTest::qWait(1500); // ticks while it plays change nothing
    EXPECT_EQ(m_player->playerState().handle, first);
    m_library->take();

    m_library->setPosition(first, m_library->stream(first).length); // ended
    ASSERT_TRUE(test::WaitFor([&] { return settled() && m_player->playerState().handle != first; }, 3000));
    const std::string h = std::to_string(m_player->playerState().handle);
    const std::vector<std::string> calls = m_library->take();
    EXPECT_EQ(callsStartingWith(calls, "StreamFree"),
              std::vector<std::string>{"StreamFree " + std::to_string(first)});
    EXPECT_EQ(callsStartingWith(calls, "StreamCreateUrl"),
              std::vector<std::string>{"StreamCreateUrl " + mediaOf(1) + " 0 0"});
    EXPECT_EQ(callsStartingWith(calls, "ChannelPlay"),
              std::vector<std::string>{"ChannelPlay " + h + " restart"});
    EXPECT_EQ(m_library->liveStreams(), std::set<StreamHandle>{m_player->playerState().handle});
}

TEST_F(PlayerUiTest, F5InEachOfTheThreeControlsMovesToTheNextDevice) {
    m_library->deviceNames = {"one", "two", "three"};
    enterOnRow(0);
    ASSERT_TRUE(test::WaitFor([this] { return settled(); }));
    MainWindow* w = m_shell->mainWindow();
    int expected = 1;
    for (QWidget* control : {static_cast<QWidget*>(w->keywordBox()), static_cast<QWidget*>(w->sourceBox()),
                             static_cast<QWidget*>(list())}) {
        m_library->take();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_F5);
        expected = expected % 3 + 1;
        EXPECT_EQ(m_shell->state().outputDeviceNumber, expected);
        const std::vector<std::string> init = callsStartingWith(m_library->take(), "Init ");
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].rfind("Init " + std::to_string(expected) + " 44100 0 ", 0), 0u) << init[0];
    }
    // The song stopped with the old output, and the player holds no handle of it.
    EXPECT_TRUE(m_library->liveStreams().empty());
    EXPECT_EQ(m_player->playerState().handle, 0u);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(m_library->take(), std::vector<std::string>{"ChannelPause 0"});
}

TEST(MissingAudioLibrary, IsReportedWithTheFileAndEntryPointNames) {
    std::vector<Text> messages;
    SetMessageBoxHookForTesting([&](const Text& text, const Text&) { messages.push_back(text); });
    ReportMissingLibraryEntry("libmpv.so.2", "mpv_create");
    ReportMissingLibraryEntry("libmpv.so.2", "mpv_initialize"); // one message is enough
    test::WaitFor([&] { return !messages.empty(); }, 2000);
    QTest::qWait(50);
    SetMessageBoxHookForTesting({});
    EXPECT_EQ(messages,
              std::vector<Text>{test::G("无法找到指定DLL库文件“libmpv.so.2”中的输出命令“mpv_create”")});
}

} // namespace
} // namespace brambell
