// Where a fuzz target keeps the files it needs. libFuzzer ends its processes
// without running destructors, so nothing would remove them: they go under
// $TMPDIR, which the test command points into the build tree and empties
// before each run (/tmp only when it is not set).
#pragma once

#include <cstdlib>
#include <string>

// A mkdtemp()/mkstemp() pattern for a fresh name under the scratch folder.
inline std::string FuzzTempPattern(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/parlane-fuzz-" + stem + "-XXXXXX";
}
