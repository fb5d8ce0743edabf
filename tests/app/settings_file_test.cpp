// Start-up with something other than a writable settings file at "brbl.ini": the
// client starts as usual, reads what it can, writes nothing it must not, and logs why.
#include "app/main_window.h"
#include "shell_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <sys/stat.h>

namespace brambell::test {
namespace {

// Collects the settings store's warnings through Qt's message handler, where the
// client's log ends up.
class IniLogCapture {
  public:
    // Turns on the ini category's warnings, clears lines left by an earlier capture, and keeps the
    // previous handler so the destructor can put it back.
    IniLogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("brambell.runtime.ini.warning=true"));
        s_lines.clear();
        m_previous = qInstallMessageHandler(&IniLogCapture::handle);
    }
    // The handler is restored first, so no message reaches handle after the capture is gone; the
    // empty rule string drops the rule set in the constructor.
    ~IniLogCapture() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // True only when one captured line contains both strings, e.g. the settings path and "not
    // read"; a match split across two lines does not count.
    [[nodiscard]] bool has(const std::string& a, const std::string& b) const {
        for (const QString& line : s_lines)
            if (line.contains(QString::fromStdString(a)) && line.contains(QString::fromStdString(b)))
                return true;
        return false;
    }
    [[nodiscard]] QString all() const { return s_lines.join('\n'); }

  private:
    // Only messages of category brambell.runtime.ini are kept; every message, kept or not, stops
    // here and is not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArray(context.category) == "brambell.runtime.ini")
            s_lines << message;
    }
    // Static because a Qt message handler is a plain function with no object; two live captures
    // would share these lines, and each constructor clears them.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class SettingsFileTest : public ShellFixture {
  protected:
    // The updater is written before each test so start-up finds one in the program folder.
    void SetUp() override {
        ShellFixture::SetUp();
        setenv("BRAMBELL_SERVICE_URL", "http://127.0.0.1:1", 1); // searches fail at once
        writeUpdater();
    }
    // The base class resets the shell first, so the service variable is removed only after the
    // client is gone.
    void TearDown() override {
        ShellFixture::TearDown();
        unsetenv("BRAMBELL_SERVICE_URL");
    }
};

TEST_F(SettingsFileTest, DirectoryOrFifoReadsAsEmptySettings) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's directory or fifo so the next node can be made at the same
        // path.
        std::filesystem::remove_all(settings());
        c.make(settings());
        // The type is taken before start-up, so the check after close shows the client neither
        // replaced nor removed the node.
        const auto type = std::filesystem::status(settings()).type();
        IniLogCapture log;
        // Reset for each case, since startUp's poll only ever sets it and the fixture keeps it
        // across iterations.
        logShown = false;
        ASSERT_TRUE(startUp());
        MainWindow* w = shell->mainWindow();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(logShown) << "an empty \"alert\" shows the update log";
        EXPECT_EQ(w->keywordBox()->currentText(), QString());
        EXPECT_EQ(w->sourceBox()->currentIndex(), 0);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Brambell_"));
        EXPECT_TRUE(messages.empty());
        w->close();
        EXPECT_EQ(std::filesystem::status(settings()).type(), type);
        EXPECT_TRUE(log.has(settings().string(), "not read")) << log.all().toStdString();
        // The shell is destroyed before the next case starts another one on the same folder.
        shell.reset();
    }
}

TEST_F(SettingsFileTest, ReadOnlyFileIsReadAndNeverWritten) {
    setIni("update", "up", "2.5");
    setIni("update", "alert", "1");
    setIni("关键词", "1", "晴天");
    setIni("来源", "1", "3");
    // Every write bit is removed, so any save the client tries must fail; the bytes read next are
    // compared with the file after close.
    std::filesystem::permissions(settings(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
    std::ifstream in(settings(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    IniLogCapture log;
    ASSERT_TRUE(startUp());
    MainWindow* w = shell->mainWindow();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(logShown);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Brambell_2.5"));
    EXPECT_EQ(w->keywordBox()->currentText(), QStringLiteral("晴天"));
    EXPECT_EQ(w->sourceBox()->currentIndex(), 3);

    // A search saves its keyword; closing saves the platform.
    w->keywordBox()->setEditText(QStringLiteral("雨天"));
    w->sourceBox()->setCurrentIndex(1);
    // Return in the keyword box starts a search, which fails at once against port 1; the recorded
    // feedback sound shows that it began.
    QTest::keyClick(w->keywordBox(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([this] { return !sounds.empty(); })) << "the search did not start";
    w->close();

    std::ifstream after(settings(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
    EXPECT_TRUE(log.has(settings().string(), "not written")) << log.all().toStdString();
    for (const auto& entry : std::filesystem::directory_iterator(programDir))
        EXPECT_NE(entry.path().extension(), ".part") << "temporary file left: " << entry.path();
}

} // namespace
} // namespace brambell::test
