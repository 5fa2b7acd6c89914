#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Errors.h"

namespace engine {

// Writes a whole file so that a crash leaves either the old content or the new one:
// the bytes go to a temporary file beside the target, are flushed to disk, and the
// temporary file is renamed over the target. Throws IOException on failure.
void WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes);
void WriteFileAtomically(const std::string& path, std::string_view text);

// Why a whole file did not read.
enum class FileReadFailure {
    Missing,     // nothing at the path (or a part of it is not a folder)
    Directory,   // the path names a folder
    TooLarge,    // more bytes than the caller takes
    Unreadable,  // it exists but does not open or does not read (permissions, I/O errors)
};

// An IOException whose text names the file and the cause; callers that answer each cause
// their own way (or raise a fixed text of their own) look at failure().
class FileReadException : public IOException {
public:
    FileReadException(std::string path, FileReadFailure failure, std::string cause);
    const std::string& path() const { return path_; }
    FileReadFailure failure() const { return failure_; }
    // The cause alone ("no such file", "larger than 4096 bytes", ...), for a caller's own text.
    const std::string& cause() const { return cause_; }

private:
    std::string path_;
    FileReadFailure failure_;
    std::string cause_;
};

// The default bound: the class library the game was written against indexes its byte
// arrays with 32-bit integers, so nothing it reads whole is larger.
inline constexpr std::uint64_t kMaxWholeFileBytes = 0x7fffffff;

// Reads a whole file (a regular file, or anything else that reads to an end, such as a
// pipe) of at most maxBytes bytes. Throws FileReadException.
std::vector<unsigned char> ReadWholeFile(const std::string& path, std::uint64_t maxBytes = kMaxWholeFileBytes);
std::string ReadWholeTextFile(const std::string& path, std::uint64_t maxBytes = kMaxWholeFileBytes);

}  // namespace engine
