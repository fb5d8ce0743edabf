#include "catalogue/singer_view.h"

#include "catalogue/catalogue_texts.h"

namespace brambell {

Text SingerKeyword(const Text& rowText) {
    return TextBetween(rowText, catalogue_texts::SingerMarker(), catalogue_texts::SingerEndMarker());
}

} // namespace brambell
