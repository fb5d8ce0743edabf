/*
 * Defines every GBK text accessor with one macro. Each function converts its UTF-8 literal with
 * codepage::Utf8ToGbk on first call, keeps the result in a function-local static, and returns a
 * reference to that same object on every later call.
 */
#include "catalogue/catalogue_texts.h"

#include "runtime/codepage.h"

namespace brambell::catalogue_texts {

// Function-local statics: built on first use (thread-safe), after the code-page
// layer is ready, never during static initialisation.
#define BRAMBELL_GBK_TEXT(name, utf8)                                                                        \
    const Text& name() {                                                                                     \
        static const Text text = codepage::Utf8ToGbk(utf8);                                                  \
        return text;                                                                                         \
    }

// Adding a text needs both a line here and its declaration in the header.
BRAMBELL_GBK_TEXT(SingerLabel, "，歌手：")
BRAMBELL_GBK_TEXT(AlbumLabel, "；专辑：")
BRAMBELL_GBK_TEXT(UnknownAlbum, "未知")
BRAMBELL_GBK_TEXT(PreviousPageLabel, "上一页、")
BRAMBELL_GBK_TEXT(NextPageLabel, "下一页、")
BRAMBELL_GBK_TEXT(NotFoundMessage, "未找到该歌曲！")
BRAMBELL_GBK_TEXT(NotFoundCaption, "温馨提示！")
BRAMBELL_GBK_TEXT(KeywordSection, "关键词")
BRAMBELL_GBK_TEXT(SingerMarker, "歌手：")
BRAMBELL_GBK_TEXT(SingerEndMarker, "；")

#undef BRAMBELL_GBK_TEXT

} // namespace brambell::catalogue_texts
