#pragma once
// Download by quality: which quality code each entry of the "下载" submenu sends on
// each platform, the combinations refused locally, and the texts a download is made
// of (request address, extension, base name). Qt-free; any thread.

#include "runtime/text.h"

#include <chrono>
#include <optional>

namespace brambell {

// The entries of the "下载" submenu, in menu order.
enum class QualityEntry { StandardMp3, HighMp3, LosslessFlac, HiRes, Surround, Master };

// Platform indexes of the source box.
inline constexpr int kPlatformKuwo = 0;
inline constexpr int kPlatformKugou = 1;
inline constexpr int kPlatformQq = 2;
inline constexpr int kPlatformNetEase = 3;

struct QualityChoice {
    // The code to send ("" for "标准MP3"); absent when the choice is refused, or when
    // the platform index is none of the four.
    std::optional<Text> code;
    // Refused: the message (GBK) shown under RefusalCaption(), after `wait`.
    Text refusal;
    std::chrono::milliseconds wait{0};
};

[[nodiscard]] QualityChoice QualityCode(QualityEntry entry, int platform);

// "温馨提示！" (GBK).
[[nodiscard]] Text RefusalCaption();

// The service's request for the download address: base address + the platform's
// path + play key + "&qn=" + code + "&shykey=" + key. Empty for an unknown platform.
[[nodiscard]] Text DownloadRequestAddress(const Text& serviceBaseUrl, int platform, const Text& playKey,
                                          const Text& qualityCode, const Text& serviceKey);

// ".mp3" when the address holds ".mp3" (case-sensitive; the user is then asked
// whether to go on), ".flac" otherwise.
[[nodiscard]] Text DownloadExtension(const Text& downloadAddress);
[[nodiscard]] bool AsksBeforeMp3(const Text& downloadAddress);

// The row text up to, not including, its first "；"; empty when it has none.
[[nodiscard]] Text DownloadBaseName(const Text& rowText);

// The texts of the download's dialogues and caption (GBK).
[[nodiscard]] Text Mp3Question();        // "未找到您所选的音质，…"
[[nodiscard]] Text Mp3QuestionCaption(); // "是否下载！"
[[nodiscard]] Text DownloadingTitle(const Text& baseTitle);
[[nodiscard]] Text DownloadFailureText();

} // namespace brambell
