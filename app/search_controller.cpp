// Placeholder bodies; catalogue search fills them in.
#include "app/search_controller.h"

namespace brambell {

struct SearchController::Impl {};

SearchController::SearchController(SearchWidgets, AppState&, std::function<void()>, QObject* parent)
    : QObject(parent), m_impl(new Impl) {}
SearchController::~SearchController() { delete m_impl; }
void SearchController::keywordBoxKey(int) {}
void SearchController::sourceBoxKey(int) {}
void SearchController::resultListKey(int) {}
void SearchController::currentRowChanged() {}
void SearchController::showSingerSongs() {}

} // namespace brambell
