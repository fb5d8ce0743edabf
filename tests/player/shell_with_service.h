/*
 * Builds a fixture in which the whole application shell talks to the demo service only through a
 * RecordingRelay. The relay logs every request target and rewrites addresses in answers, so later
 * audio requests come back through it. start() prepares a temporary program folder, points the
 * shell's environment at the relay, and installs hooks that collect message boxes and silence
 * feedback sounds. It then builds the shell over the given audio library, waits for the engine,
 * and searches once so that rows have play keys. Tests then press keys on the list and use
 * mediaOf, settled and callsStartingWith to check the results.
 */
#pragma once
// The real shell with the player over a given audio library, the demo service
// behind a recording relay, and one search done: a page of songs, row 0 current.

#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/player_controller.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "app/shell_fixture.h"
#include "catalogue/local_service.h"

#include <QAction>
#include <QComboBox>
#include <map>
#include <mutex>
#include <set>

namespace brambell::test {

// Forwards every request to the demo service and records what it was asked; the
// service's own address in an answer is replaced by the relay's, so the addresses
// it hands out lead back here. The play-address request of a chosen song id can be
// held back.
class RecordingRelay {
  public:
    explicit RecordingRelay(const std::string& target) {
        const int port = std::stoi(target.substr(target.rfind(':') + 1));
        // Matches every path, so play-address and audio requests alike are logged.
        server.server.Get(".*", [this, port](const httplib::Request& req, httplib::Response& res) {
            int delay = 0;
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(req.target);
                // Only requests whose id parameter was registered through delayId are held back.
                if (auto it = m_delayMs.find(req.get_param_value("id")); it != m_delayMs.end())
                    delay = it->second;
            }
            // Sleeps outside the lock, so other requests are logged and served meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            httplib::Client client("127.0.0.1", port);
            httplib::Headers headers;
            // Range is the only request header passed on, so partial audio reads still reach the
            // service.
            if (req.has_header("Range"))
                headers.emplace("Range", req.get_header_value("Range"));
            auto answer = client.Get(req.target.c_str(), headers);
            if (!answer) {
                // 502 when the service gives no answer.
                res.status = 502;
                return;
            }
            res.status = answer->status;
            // Only these two headers and the content type are copied back.
            for (const char* name : {"Content-Range", "Accept-Ranges"}) {
                if (answer->has_header(name))
                    res.set_header(name, answer->get_header_value(name));
            }
            std::string body = answer->body;
            const std::string from = "http://127.0.0.1:" + std::to_string(port);
            const std::string to = server.base();
            // The search resumes after the inserted text, so a relay address that contains the
            // service's address is never rewritten twice.
            for (std::size_t at = body.find(from); at != std::string::npos;
                 at = body.find(from, at + to.size()))
                body.replace(at, from.size(), to);
            res.set_content(body, answer->get_header_value("Content-Type").c_str());
        });
        server.start();
    }

    // A later call for the same id replaces the earlier delay.
    void delayId(const std::string& id, int ms) {
        std::lock_guard lock(m_mutex);
        m_delayMs[id] = ms;
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(m_mutex);
        // A copy made under the lock, so callers can scan it while requests keep arriving.
        return m_targets;
    }

    LocalServer server;

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::map<std::string, int> m_delayMs;
};

class ShellWithServiceTest : public testing::Test {
  protected:
    void start(std::shared_ptr<AudioLibrary> audio) {
        ASSERT_TRUE(m_dir.isValid());
        const std::filesystem::path programDir =
            std::filesystem::path(m_dir.path().toStdString()) / "program";
        std::filesystem::create_directory(programDir);
        const auto updater = programDir / "update";
        // The update program is a shell script that does nothing; owner_all lets it be executed.
        std::ofstream(updater) << "#!/bin/sh\n";
        std::filesystem::permissions(updater, std::filesystem::perms::owner_all);
        ASSERT_TRUE(IniWrite(programDir / "brbl.ini", "update", "alert", "1"));
        setenv("BRAMBELL_INFO_SERVER", "127.0.0.1:1", 1);
        // Service requests go to the relay, so every one of them lands in its log.
        setenv("BRAMBELL_SERVICE_URL", m_relay.server.base().c_str(), 1);
        setenv("BRAMBELL_SERVICE_KEY", DemoServiceRunner::key().c_str(), 1);
        SetMessageBoxHookForTesting([this](const Text& text, const Text&) { m_messages.push_back(text); });
        SetFeedbackSoundHookForTesting([](FeedbackSound) {});

        ShellOptions options;
        options.programDir = programDir;
        options.downloadFolder = std::filesystem::path(m_dir.path().toStdString()) / "Brambell";
        options.speech = std::make_shared<NoSpeech>();
        // The single-instance check and URL opening are replaced by stubs.
        options.enforceSingleInstance = [](const std::string&) {};
        options.openUrl = [](const QUrl&) { return true; };
        options.audio = std::move(audio);
        m_shell = std::make_unique<Shell>(std::move(options));
        m_shell->prepare();
        ASSERT_TRUE(m_shell->loadMainWindow());
        m_player = dynamic_cast<PlayerController*>(&m_shell->player());
        ASSERT_NE(m_player, nullptr);
        // Waits for the engine before any key reaches the window.
        ASSERT_TRUE(WaitFor([this] { return m_player->engineReady(); }));

        // A page of songs, the first one current.
        MainWindow* w = m_shell->mainWindow();
        w->keywordBox()->setEditText(QStringLiteral("的"));
        QTest::keyClick(w->keywordBox(), Qt::Key_Return);
        // At least three rows, since the tests enter rows 0 to 2.
        ASSERT_TRUE(WaitFor([&] { return search().playKeyList().size() >= 3; }));
    }

    void TearDown() override {
        // The shell is destroyed before the hooks are cleared, so messages raised while it shuts
        // down still reach the collecting lambda.
        m_shell.reset();
        SetMessageBoxHookForTesting({});
        SetFeedbackSoundHookForTesting({});
    }

    SearchController& search() { return m_shell->bindings()->search(); }
    ResultList* list() { return m_shell->mainWindow()->resultList(); }

    void enterOnRow(int row) {
        list()->setFocus();
        list()->setCurrentRow(row);
        QTest::keyClick(list(), Qt::Key_Return);
    }
    // The address the demo service hands out for song row `row`, through the relay.
    std::string mediaOf(int row) {
        // A row's play key is the demo song's numeric id.
        const demo::DemoSong* song = m_service.catalogue().byId(std::stoi(search().playKeyList()[row]));
        return m_relay.server.base() + "/media/" + song->mediaBase + ".mp3";
    }
    // After a failed resolution the handle is 0, so this stays false until a stream is open.
    bool settled() { return !m_player->busy() && m_player->playerState().handle != 0; }
    static std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls,
                                                      const std::string& prefix) {
        std::vector<std::string> out;
        // rfind from position 0 matches only a prefix.
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    QTemporaryDir m_dir;
    DemoServiceRunner m_service;
    // m_service is declared earlier, so the service is already running when the relay is built
    // from its address.
    RecordingRelay m_relay{m_service.base()};
    std::unique_ptr<Shell> m_shell;
    PlayerController* m_player = nullptr;
    std::vector<Text> m_messages;
};

} // namespace brambell::test
