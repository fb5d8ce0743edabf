/*
 * Decides, for a download submenu entry and a platform index, which quality code is sent, or
 * refuses the choice locally with a message and a delay. It also builds the service request for
 * the download address and derives the file's extension and base name from texts. Every
 * user-visible string is written as UTF-8 and converted to GBK by gbk().
 */
#include "player/download_quality.h"

#include "runtime/codepage.h"

namespace brambell {

namespace {

Text gbk(std::string_view utf8) {
    return codepage::Utf8ToGbk(utf8);
}

// The same paths as playing uses; the play key follows each directly.
const char* downloadPath(int platform) {
    switch (platform) {
    case kPlatformKuwo:
        return "/api/?type=kw_url&id=";
    case kPlatformKugou:
        return "/api/?type=kg_url&";
    case kPlatformQq:
        return "/api/?type=qq_url&";
    case kPlatformNetEase:
        return "/api/?type=wyy_url&id=";
    default:
        return nullptr;
    }
}

QualityChoice code(const char* value) {
    return QualityChoice{Text(value), {}, {}};
}

// `message` is a 1-based index into texts; the wait defaults to zero.
QualityChoice refused(int message, std::chrono::milliseconds wait = {}) {
    static const char* const texts[] = {
        "该平台此音质需要解密，作者正在努力中，请先转到其他平台下载。",
        "此平台母带音质作者正在努力解析中！",
        "此平台母带音质暂不可下载！",
    };
    return QualityChoice{std::nullopt, gbk(texts[message - 1]), wait};
}

} // namespace

QualityChoice QualityCode(QualityEntry entry, int platform) {
    // An index outside 0..3 gives an empty choice: no code and no refusal.
    if (platform < kPlatformKuwo || platform > kPlatformNetEase)
        return {};
    switch (entry) {
    case QualityEntry::StandardMp3:
        return code("");
    case QualityEntry::HighMp3:
        return code("1");
    case QualityEntry::LosslessFlac:
        return code("2");
    case QualityEntry::HiRes: {
        // The table is indexed by platform, and Kuwo is refused before indexing, so slot 0 is
        // never read; for example, QQ (2) sends "atmos".
        static const char* const codes[] = {nullptr, "3", "atmos", "4"};
        return platform == kPlatformKuwo ? refused(1) : code(codes[platform]);
    }
    case QualityEntry::Surround: {
        static const char* const codes[] = {nullptr, "viper_atmos", "hifi", "surround_sound"};
        return platform == kPlatformKuwo ? refused(1) : code(codes[platform]);
    }
    case QualityEntry::Master:
        // Master is refused on Kuwo (message 2 after 1.5 s) and on Kugou (message 3 after 2 s); QQ
        // and NetEase send "master".
        if (platform == kPlatformKuwo)
            return refused(2, std::chrono::milliseconds(1500));
        if (platform == kPlatformKugou)
            return refused(3, std::chrono::milliseconds(2000));
        return code("master");
    }
    // Reached only for a value outside the enum's six entries.
    return {};
}

Text RefusalCaption() {
    return gbk("温馨提示！");
}

Text DownloadRequestAddress(const Text& serviceBaseUrl, int platform, const Text& playKey,
                            const Text& qualityCode, const Text& serviceKey) {
    const char* path = downloadPath(platform);
    if (!path)
        return {};
    // For example, Kuwo with key "123" and code "2" gives base +
    // "/api/?type=kw_url&id=123&qn=2&shykey=" + service key.
    return serviceBaseUrl + path + playKey + "&qn=" + qualityCode + "&shykey=" + serviceKey;
}

bool AsksBeforeMp3(const Text& downloadAddress) {
    return FindText(downloadAddress, ".mp3") > 0;
}

Text DownloadExtension(const Text& downloadAddress) {
    return AsksBeforeMp3(downloadAddress) ? ".mp3" : ".flac";
}

Text DownloadBaseName(const Text& rowText) {
    const int at = FindText(rowText, gbk("；"));
    return at > 0 ? rowText.substr(0, static_cast<std::size_t>(at - 1)) : Text();
}

Text Mp3Question() {
    return gbk("未找到您所选的音质，程序将默认下载高品质(MP3),您要继续下载吗？");
}
Text Mp3QuestionCaption() {
    return gbk("是否下载！");
}
Text DownloadingTitle(const Text& baseTitle) {
    return baseTitle + gbk("：下载中，请稍后...");
}
Text DownloadFailureText() {
    return gbk("未获取到该音质的下载链接，请更换来源后重试！");
}

} // namespace brambell
