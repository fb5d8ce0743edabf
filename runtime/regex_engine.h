#pragma once
// Perl-style regular expressions over GBK texts, backed by PCRE2 in UTF mode.
// Character semantics (a Chinese character is one '.'), '.' excludes only LF,
// \d is ASCII, a '{' that starts no repetition is literal. Matching work is bounded:
// when a limit is hit, the matches found so far stand and the search ends.
// An object is used by one thread at a time.

#include "runtime/text.h"

#include <chrono>
#include <memory>
#include <vector>

namespace brambell {

struct RegexMatch {
    // groups[0] is the whole match; groups[n] the text of group n in GBK, empty
    // when the group did not take part.
    std::vector<Text> groups;
    int start = 0; // byte offset of the match in the subject (0-based)
    int end = 0;   // byte offset just past the match

    // Text of group n; empty for n out of range.
    [[nodiscard]] Text Group(int n) const;
};

class RegexEngine {
  public:
    RegexEngine();
    ~RegexEngine();
    RegexEngine(RegexEngine&&) noexcept;
    RegexEngine& operator=(RegexEngine&&) noexcept;

    // Compiles a GBK pattern. Returns false (and matches nothing) when it is invalid.
    bool Compile(const Text& pattern);
    [[nodiscard]] bool IsCompiled() const;
    [[nodiscard]] int GroupCount() const;

    // All matches: each search starts where the previous match ended; a match that
    // ends at or before the previous end stops the search.
    [[nodiscard]] std::vector<RegexMatch> FindAll(const Text& subject) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The clock the matching budget reads: by default the calling thread's CPU time, so
// that a thread waiting for a processor (a loaded machine) loses nothing. Tests may
// replace it; nullptr restores the default. Not while another thread matches.
using RegexBudgetClock = std::chrono::nanoseconds (*)();
void SetRegexBudgetClockForTesting(RegexBudgetClock clock);

} // namespace brambell
