#pragma once
// Runs this test process again, before its first test, inside a wrapper command that prepares
// what the tests need around them (a bus of their own, a keyring, a display).

#include <string>
#include <vector>

namespace Rerun {

/// Unless the environment variable `marker` is set, replaces this process, before the first
/// test, with `wrapper` followed by the process's own command line. The wrapper sets `marker`
/// for the run inside it.
void under(const char* marker, std::vector<std::string> wrapper);

} // namespace Rerun
