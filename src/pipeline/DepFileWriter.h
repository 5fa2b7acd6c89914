#pragma once
// Writes the bundle dependency file "dep.all" in either of its forms: the line-oriented
// text form ("ABDT", CR LF line ends) and the binary form ("ABDB", length-prefixed
// strings and a string table of full names). Records are written in the order given.
#include <cstdint>
#include <string>
#include <vector>

namespace pipeline {

struct DepRecord {
    std::string debugName;  // the asset path the bundle was built from
    std::string fullName;   // the bundle's file name
    std::string shortName;
    std::string hash;
    std::int32_t compositeType = 1;
    std::vector<std::string> dependencies;  // full names
};

enum class DepForm { Text, Binary };

class DepFileWriter {
public:
    // Throws engine::ArgumentException for what the form cannot carry: in the text form
    // an empty debug name (an empty line ends the records) or any field with a line break.
    static std::vector<unsigned char> Write(const std::vector<DepRecord>& records, DepForm form);
    // Writes the file atomically.
    static void WriteFile(const std::string& path, const std::vector<DepRecord>& records, DepForm form);
};

}  // namespace pipeline
