#pragma once
// How the process ends once StartUp has returned.

namespace brambell {

// Ends the process with `code`. Search workers are detached and nobody waits for
// them; one that is still running reads process-wide tables (the GBK table behind
// the regex layer, among others) that static destruction frees. While any runs,
// the process ends without static destruction (stdio is flushed first); otherwise
// it ends normally.
[[noreturn]] void EndProcess(int code);

} // namespace brambell
