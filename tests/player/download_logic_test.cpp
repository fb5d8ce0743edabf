// Quality codes and refusals per entry and platform, the download's texts, and the
// file name a song is saved under.
#include "player/download_file_name.h"
#include "player/download_quality.h"
#include "support/gbk_text.h"

#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::G;
using test::U;
using namespace std::chrono_literals;

// Rows are the six QualityEntry values and columns the four platforms. Entry 0 yields an empty
// code everywhere. The refused cells lie at the higher entries on platforms 0 and 1.
TEST(QualityCode, EveryEntryOnEveryPlatform) {
    // nullptr: refused.
    const char* const table[6][4] = {
        {"", "", "", ""},
        {"1", "1", "1", "1"},
        {"2", "2", "2", "2"},
        {nullptr, "3", "atmos", "4"},
        {nullptr, "viper_atmos", "hifi", "surround_sound"},
        {nullptr, nullptr, "master", "master"},
    };
    for (int entry = 0; entry < 6; ++entry) {
        for (int platform = 0; platform < 4; ++platform) {
            const QualityChoice choice = QualityCode(QualityEntry(entry), platform);
            const char* expected = table[entry][platform];
            SCOPED_TRACE(testing::Message() << "entry " << entry << " platform " << platform);
            // A granted code carries no refusal text and no wait. A refusal has text and no code.
            if (expected) {
                ASSERT_TRUE(choice.code);
                EXPECT_EQ(*choice.code, expected);
                EXPECT_TRUE(choice.refusal.empty());
                EXPECT_EQ(choice.wait, 0ms);
            } else {
                EXPECT_FALSE(choice.code);
                EXPECT_FALSE(choice.refusal.empty());
            }
        }
    }
    // Platforms outside 0 to 3 are refused.
    EXPECT_FALSE(QualityCode(QualityEntry::HighMp3, -1).code);
    EXPECT_FALSE(QualityCode(QualityEntry::HighMp3, 4).code);
}

TEST(QualityCode, RefusalsAndTheirWaits) {
    const std::string message1 = "该平台此音质需要解密，作者正在努力中，请先转到其他平台下载。";
    struct Case {
        QualityEntry entry;
        int platform;
        std::string message;
        std::chrono::milliseconds wait;
    };
    // Refusal text is compared after U converts it. Only the Master refusals carry a wait: 1500 ms
    // on Kuwo and 2000 ms on Kugou.
    const Case cases[] = {
        {QualityEntry::HiRes, kPlatformKuwo, message1, 0ms},
        {QualityEntry::Surround, kPlatformKuwo, message1, 0ms},
        {QualityEntry::Master, kPlatformKuwo, "此平台母带音质作者正在努力解析中！", 1500ms},
        {QualityEntry::Master, kPlatformKugou, "此平台母带音质暂不可下载！", 2000ms},
    };
    for (const auto& c : cases) {
        const QualityChoice choice = QualityCode(c.entry, c.platform);
        EXPECT_EQ(U(choice.refusal), c.message);
        EXPECT_EQ(choice.wait, c.wait);
    }
    EXPECT_EQ(U(RefusalCaption()), "温馨提示！");
}

TEST(DownloadTexts, RequestAddressPerPlatform) {
    const Text base = "http://s";
    // The address is the base, then "/api/?type=", the platform code and "_url", then the song
    // part, qn and shykey. Platforms 0 and 3 put id= before the song key, while 1 and 2 pass their
    // query text as it is. An unknown platform gives empty text.
    EXPECT_EQ(DownloadRequestAddress(base, 0, "77", "", "k"), "http://s/api/?type=kw_url&id=77&qn=&shykey=k");
    EXPECT_EQ(DownloadRequestAddress(base, 1, "hash=H&album_id=1&sid=2", "3", "k"),
              "http://s/api/?type=kg_url&hash=H&album_id=1&sid=2&qn=3&shykey=k");
    EXPECT_EQ(DownloadRequestAddress(base, 2, "mid=M&media_mid=MM", "hifi", "k"),
              "http://s/api/?type=qq_url&mid=M&media_mid=MM&qn=hifi&shykey=k");
    EXPECT_EQ(DownloadRequestAddress(base, 3, "5", "master", "k"),
              "http://s/api/?type=wyy_url&id=5&qn=master&shykey=k");
    EXPECT_EQ(DownloadRequestAddress(base, 7, "5", "1", "k"), "");
}

TEST(DownloadTexts, ExtensionAndBaseName) {
    const struct {
        Text address, extension;
        bool asks;
    } extensions[] = {
        {"http://m/a.mp3", ".mp3", true},
        {"http://m/a.mp3?x=1", ".mp3", true},
        {"http://m/a.flac", ".flac", false},
        {"http://m/A.MP3", ".flac", false},
        {"", ".flac", false},
    };
    // Only a lowercase .mp3 in the address, before any query, gives .mp3 and asks first. Anything
    // else, uppercase and empty included, is saved as .flac.
    for (const auto& c : extensions) {
        EXPECT_EQ(DownloadExtension(c.address), c.extension) << c.address;
        EXPECT_EQ(AsksBeforeMp3(c.address), c.asks) << c.address;
    }
    // The base name is the text before the first double-byte semicolon. With none, it is empty.
    EXPECT_EQ(U(DownloadBaseName(G("遥远的月光，歌手：林夏；专辑：夏日来信"))), "遥远的月光，歌手：林夏");
    EXPECT_EQ(U(DownloadBaseName(G("甲；乙；丙"))), "甲");
    EXPECT_EQ(DownloadBaseName(G("没有分号")), "");
    EXPECT_EQ(U(DownloadingTitle("Brambell_1.0")), "Brambell_1.0：下载中，请稍后...");
}

TEST(DownloadFileName, StaysInsideTheFolder) {
    struct Case {
        const char* name;
        Text base, extension, expected;
    };
    // Forward and back slashes become underscores, except a backslash byte that is the second byte
    // of a double-byte character. A name made only of dots has each dot replaced, an empty name
    // becomes _, and other characters pass unchanged.
    const Case cases[] = {
        {"plain", G("歌，歌手：甲"), ".flac", G("歌，歌手：甲") + ".flac"},
        {"empty base", "", ".mp3", ".mp3"},
        {"parent folder", "../../etc/x", ".mp3", ".._.._etc_x.mp3"},
        {"backslash", "a\\b", ".mp3", "a_b.mp3"},
        {"a backslash that ends a character is kept", G("乗"), ".mp3", G("乗") + ".mp3"},
        {"dots only", "..", "", "__"},
        {"nothing at all", "", "", "_"},
        {"other characters kept", "a:b*c?\"<>|", ".flac", "a:b*c?\"<>|.flac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadFileName(c.base, c.extension), c.expected) << c.name;
}

TEST(DownloadFileName, LongNamesAreCutAtACharacter) {
    // Each 中 is two bytes here and three on disk.
    Text base;
    for (int i = 0; i < 100; ++i)
        base += G("中");
    // The limit counts on-disk bytes including the extension. The letter a plus 100 three-byte
    // characters plus .flac is too long, so characters are dropped whole from the base, leaving
    // the total within 3 bytes of the limit.
    const Text name = DownloadFileName("a" + base, ".flac");
    const std::string onDisk = U(name);
    EXPECT_LE(onDisk.size(), kMaxFileNameBytes);
    EXPECT_GT(onDisk.size(), kMaxFileNameBytes - 3);
    EXPECT_EQ(onDisk.substr(onDisk.size() - 5), ".flac");
    EXPECT_EQ(G(onDisk), name); // whole characters only
    EXPECT_EQ(onDisk.rfind("a中", 0), 0u);

    // kMaxFileNameBytes - 4 x's plus .mp3 fill the limit exactly, so one more byte of base is cut.
    const Text exact(kMaxFileNameBytes - 4, 'x');
    EXPECT_EQ(DownloadFileName(exact, ".mp3"), exact + ".mp3");
    EXPECT_EQ(DownloadFileName(exact + "y", ".mp3"), exact + ".mp3");
}

} // namespace
} // namespace brambell
