#pragma once
// The scene data files are named by scene fields and scripts; a name must stay inside the
// data directory: no absolute path, no ".." step, no backslash (which some file systems
// take for a separator), not empty.
#include <string>

bool StaysInDataDirectory(const std::string& name);
