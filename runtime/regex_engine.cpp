#include "runtime/regex_engine.h"

#include "runtime/codepage.h"
#include "runtime/log.h"

#include <time.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <atomic>
#include <chrono>
#include <optional>
#include <pcre2.h>
#include <string>

namespace brambell {

namespace {

// Work bounds. The match limit counts backtracking steps of one search; the nested
// lazy groups of the search patterns can otherwise backtrack across a whole answer
// whose song objects are almost, but not quite, in the expected form.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
// Workspace (ints) of the DFA matcher that collects where look-behind bodies end.
constexpr std::uint32_t kDfaWorkspace = 4096;

// The subject is always valid UTF-8 (it is made from GBK here); PCRE2_MATCH_INVALID_UTF
// is a second line of defence. The DFA matcher used for look-behind bodies refuses it.
constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
constexpr std::uint32_t kDfaCompileOptions = PCRE2_UTF;
// Callouts placed at the start of every compiled pattern, so they run once per start
// position that the matcher tries: the budget check, and the look-behind check.
constexpr std::uint32_t kLookBehindCallout = 1;
constexpr std::uint32_t kBudgetCallout = 2;
// Processor time one FindAll may spend in the matcher. The match limit bounds the work at
// one start position; this bounds the sum over all of them, which an answer of many
// near-miss song objects on separate lines otherwise drives to seconds. A 20-song page
// takes well under a millisecond, so only a pathological answer ever reaches it. It is
// the thread's CPU time: time spent descheduled, or outside the matcher (taking the
// groups out), does not count.
constexpr std::chrono::milliseconds kSearchBudget{200};
// The clock is read at every 64th start position only: reading a thread's CPU time is
// a system call.
constexpr unsigned kClockStride = 64;

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::atomic<RegexBudgetClock> g_budgetClock{&threadCpuTime};

constexpr std::string_view kLookBehindOpen = "(?<=";

// The index of the ')' that closes the group opened at `open`, or npos. Escapes and
// bracket expressions are stepped over, so "\)" and "[)]" close nothing.
std::size_t closingParenthesis(std::string_view p, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '^')
                ++j;
            if (j < p.size() && p[j] == ']')
                ++j;
            for (; j < p.size() && p[j] != ']'; ++j)
                if (p[j] == '\\')
                    ++j;
            i = j;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return i;
        }
    }
    return std::string_view::npos;
}

pcre2_code* compile(const std::string& pattern, pcre2_compile_context* context, int* error = nullptr,
                    std::uint32_t options = kCompileOptions) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &code, &offset, context);
    if (error)
        *error = code;
    return re;
}

int captureCount(const pcre2_code* re) {
    std::uint32_t count = 0;
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &count);
    return static_cast<int>(count);
}

// Per-search state the callouts read: the budget's account, and which UTF-8 offsets
// a look-behind body ends at.
struct CalloutData {
    RegexBudgetClock clock = &threadCpuTime;
    std::chrono::nanoseconds spent{0};     // in earlier match calls of this FindAll
    std::chrono::nanoseconds callStart{0}; // clock reading when this match call began
    unsigned calls = 0;
    const std::vector<bool>* bodyEnds = nullptr;
    bool outOfTime = false;

    [[nodiscard]] bool overBudget(std::chrono::nanoseconds now) const {
        return spent + (now - callStart) > kSearchBudget;
    }
};

int onCallout(pcre2_callout_block* block, void* data) {
    auto* d = static_cast<CalloutData*>(data);
    if (++d->calls % kClockStride == 0 && d->overBudget(d->clock())) {
        d->outOfTime = true;
        return PCRE2_ERROR_CALLOUT; // ends this match call; the search stops
    }
    if (block->callout_number != kLookBehindCallout)
        return 0;
    const std::size_t at = block->current_position;
    return (d->bodyEnds && at < d->bodyEnds->size() && (*d->bodyEnds)[at]) ? 0 : 1;
}

} // namespace

Text RegexMatch::Group(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= groups.size())
        return {};
    return groups[static_cast<std::size_t>(n)];
}

struct RegexEngine::Impl {
    pcre2_compile_context* compileContext = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    pcre2_code* code = nullptr;
    // A leading look-behind of variable length, which PCRE2 refuses, is matched as its
    // body alone: `code` then starts with a callout that accepts a start position only
    // where some match of `lookBehind` ends exactly there.
    pcre2_code* lookBehind = nullptr;
    int groupCount = 0;

    Impl() {
        compileContext = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(compileContext, PCRE2_NEWLINE_LF);
        matchContext = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(matchContext, kMatchLimit);
        pcre2_set_depth_limit(matchContext, kDepthLimit);
        pcre2_set_heap_limit(matchContext, kHeapLimitKiB);
        jitStack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
        if (jitStack)
            pcre2_jit_stack_assign(matchContext, nullptr, jitStack);
    }

    ~Impl() {
        reset();
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(matchContext);
        pcre2_compile_context_free(compileContext);
    }

    void reset() {
        pcre2_code_free(code);
        pcre2_code_free(lookBehind);
        code = nullptr;
        lookBehind = nullptr;
        groupCount = 0;
    }

    bool compilePattern(const std::string& utf8) {
        int error = 0;
        code = compile(utf8, compileContext, &error);
        if (code && !utf8.starts_with("(*")) {
            // Valid as it stands: compile it again inside a group behind the budget callout.
            // (Leading "(*VERB)" settings must stay first; such a pattern goes without.)
            // A pattern that ends inside "\Q" quoting cannot be wrapped; it keeps the
            // match limit and goes without the time budget.
            if (pcre2_code* wrapped =
                    compile("(?C" + std::to_string(kBudgetCallout) + ")(?:" + utf8 + ")", compileContext)) {
                pcre2_code_free(code);
                code = wrapped;
            }
        } else if (!code && error == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH &&
                   utf8.starts_with(kLookBehindOpen)) {
            const std::size_t close = closingParenthesis(utf8, 0);
            if (close == std::string::npos)
                return false;
            const std::string body = utf8.substr(kLookBehindOpen.size(), close - kLookBehindOpen.size());
            lookBehind = compile(body, compileContext, nullptr, kDfaCompileOptions);
            // Groups inside the body would shift the numbers of the groups after it.
            if (!lookBehind || captureCount(lookBehind) != 0) {
                reset();
                return false;
            }
            // The rest must be valid on its own ("(?<=a)b)" is not), then goes in a group.
            const std::string rest = utf8.substr(close + 1);
            pcre2_code* alone = compile(rest, compileContext);
            if (!alone) {
                reset();
                return false;
            }
            pcre2_code_free(alone);
            code = compile("(?C" + std::to_string(kLookBehindCallout) + ")(?:" + rest + ")", compileContext);
        }
        if (!code) {
            reset();
            return false;
        }
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // falls back to the interpreter when unavailable
        groupCount = captureCount(code);
        return true;
    }

    // Every UTF-8 offset at which some match of the look-behind body ends. The DFA
    // matcher reports all match ends from one start, so no backtracking order hides one.
    std::vector<bool> lookBehindEnds(const std::string& subject) const {
        std::vector<bool> ends(subject.size() + 1, false);
        pcre2_match_data* data = pcre2_match_data_create(64, nullptr);
        std::vector<int> workspace(kDfaWorkspace);
        PCRE2_SIZE start = 0;
        while (start <= subject.size()) {
            const int rc = pcre2_dfa_match(lookBehind, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                           subject.size(), start, PCRE2_NO_UTF_CHECK, data, matchContext,
                                           workspace.data(), workspace.size());
            if (rc < 0)
                break; // no further match, or a limit: the ends found so far stand
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
            const int pairs = rc == 0 ? static_cast<int>(pcre2_get_ovector_count(data)) : rc;
            for (int k = 0; k < pairs; ++k)
                if (ov[2 * k + 1] <= subject.size())
                    ends[ov[2 * k + 1]] = true;
            // Go on from the character after this match's start.
            PCRE2_SIZE next = ov[0] + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                ++next;
            start = next;
        }
        pcre2_match_data_free(data);
        return ends;
    }
};

RegexEngine::RegexEngine() : m_impl(std::make_unique<Impl>()) {}
RegexEngine::~RegexEngine() = default;
RegexEngine::RegexEngine(RegexEngine&&) noexcept = default;
RegexEngine& RegexEngine::operator=(RegexEngine&&) noexcept = default;

bool RegexEngine::Compile(const Text& pattern) {
    m_impl->reset();
    return m_impl->compilePattern(codepage::MappedUtf8(pattern).utf8());
}

bool RegexEngine::IsCompiled() const {
    return m_impl && m_impl->code;
}

int RegexEngine::GroupCount() const {
    return m_impl ? m_impl->groupCount : 0;
}

std::vector<RegexMatch> RegexEngine::FindAll(const Text& subject) const {
    std::vector<RegexMatch> matches;
    if (!IsCompiled())
        return matches;
    const codepage::MappedUtf8 mapped(subject);
    const std::string& utf8 = mapped.utf8();

    std::vector<bool> ends;
    CalloutData calloutData;
    calloutData.clock = g_budgetClock.load();
    if (m_impl->lookBehind) {
        ends = m_impl->lookBehindEnds(utf8);
        calloutData.bodyEnds = &ends;
    }
    pcre2_set_callout(m_impl->matchContext, onCallout, &calloutData);

    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_impl->code, nullptr);
    PCRE2_SIZE offset = 0;
    std::optional<PCRE2_SIZE> previousEnd;
    while (offset <= utf8.size()) {
        calloutData.callStart = calloutData.clock();
        const int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                   offset, PCRE2_NO_UTF_CHECK, data, m_impl->matchContext);
        const auto callEnd = calloutData.clock();
        calloutData.spent += callEnd - calloutData.callStart;
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
            BRAMBELL_LOG_WARNING(log::kLogRegex)
                << "matching stopped at a limit after " << matches.size() << " match(es) ("
                << (calloutData.outOfTime ? "time budget"
                                          : "match, depth or heap limit, code " + std::to_string(rc))
                << ")";
        }
        if (rc < 0)
            break; // no match, or a limit was hit: the matches found so far stand
        if (calloutData.overBudget(callEnd)) {
            // The last match stands; the next call would be refused at once.
            calloutData.outOfTime = true;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        if (previousEnd && ov[1] <= *previousEnd)
            break; // no progress
        RegexMatch match;
        match.start = static_cast<int>(mapped.gbkOffset(ov[0]));
        match.end = static_cast<int>(mapped.gbkOffset(ov[1]));
        match.groups.resize(static_cast<std::size_t>(m_impl->groupCount) + 1);
        for (int g = 0; g <= m_impl->groupCount && g < rc; ++g) {
            const PCRE2_SIZE from = ov[2 * g];
            const PCRE2_SIZE to = ov[2 * g + 1];
            if (from == PCRE2_UNSET || to < from)
                continue;
            const std::size_t a = mapped.gbkOffset(from);
            match.groups[static_cast<std::size_t>(g)] = subject.substr(a, mapped.gbkOffset(to) - a);
        }
        matches.push_back(std::move(match));
        previousEnd = ov[1];
        offset = ov[1];
        if (calloutData.outOfTime) {
            BRAMBELL_LOG_WARNING(log::kLogRegex)
                << "matching stopped at the time budget after " << matches.size() << " match(es)";
            break;
        }
    }
    pcre2_match_data_free(data);
    pcre2_set_callout(m_impl->matchContext, nullptr, nullptr);
    return matches;
}

void SetRegexBudgetClockForTesting(RegexBudgetClock clock) {
    g_budgetClock = clock ? clock : &threadCpuTime;
}

} // namespace brambell
