#pragma once
// The single-instance rule of start-up, over the process list in /proc.

#include <string>

namespace brambell {

// Counts running processes named ownExeName (skipping the first such entry); when
// more than one remains, terminates the first process named "brambell". Only
// processes of the same user are ever signalled. Failures are ignored.
void EnforceSingleInstance(const std::string& ownExeName);

} // namespace brambell
