/*
 * Refuses names that are empty, absolute, contain a backslash or have a ".." part; "a/../b" fails,
 * while "..a" passes because whole parts are compared.
 */
#include "content/DataFileName.h"

bool StaysInDataDirectory(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}
