/*
 * Writes and reads whole files through POSIX calls, reporting failed opens, reads, writes and
 * renames as exceptions that name the path. The writer fills a temporary file, syncs it and
 * renames it into place, deleting it when a later step fails. Both public readers go through one
 * template that differs only in the container it fills, and it sorts each failure into a
 * FileReadFailure for the caller.
 */
#include "engine/io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace engine {

void WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // The temporary file sits in the target's own folder because rename cannot cross file systems;
    // the process id keeps two processes from sharing one.
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw IOException("Could not write '" + path + "': " + std::strerror(errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked: of 10000 bytes it may accept 4096, and the next call
    // then starts at offset 4096 with 5904 left.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close and unlink may overwrite errno before the message is built.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw IOException("Could not write '" + path + "': " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // The sync must come before the rename; otherwise a crash could leave the target's name on a
    // file whose data never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw IOException("Could not write '" + path + "': " + std::strerror(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw IOException("Could not write '" + path + "': " + std::strerror(err));
    }
}

void WriteFileAtomically(const std::string& path, std::string_view text)
{
    WriteFileAtomically(path, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// The base class is initialised before the members, so the message is built from path and cause
// before they are moved from.
FileReadException::FileReadException(std::string path, FileReadFailure failure, std::string cause)
    : IOException("Could not read '" + path + "': " + cause),
      path_(std::move(path)),
      failure_(failure),
      cause_(std::move(cause))
{
}

namespace {

template <class Bytes>
Bytes ReadWhole(const std::string& path, std::uint64_t maxBytes)
{
    using Failure = FileReadFailure;
    const std::string folder = "a folder, not a file";
    auto tooLarge = [&] {
        return FileReadException(path, Failure::TooLarge, "larger than " + std::to_string(maxBytes) + " bytes");
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) throw FileReadException(path, Failure::Missing, "no such file");
        if (err == EISDIR) throw FileReadException(path, Failure::Directory, folder);
        throw FileReadException(path, Failure::Unreadable, std::strerror(err));
    }
    // Closes the descriptor on every way out from here, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileReadException(path, Failure::Unreadable, std::strerror(errno));
    // Opening a folder read-only normally succeeds, so the EISDIR test above does not catch it.
    if (S_ISDIR(st.st_mode)) throw FileReadException(path, Failure::Directory, folder);
    const std::uint64_t onDisk = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (onDisk > maxBytes) throw tooLarge();

    // The size on disk (none for a pipe) sizes the buffer, with one byte more to see a file
    // that grew; what the reads return is the content. No buffer exceeds limit + 1 bytes.
    const std::uint64_t limit = std::min<std::uint64_t>(maxBytes, PTRDIFF_MAX - 1);
    constexpr std::uint64_t kStep = 64 * 1024;
    Bytes bytes;
    bytes.resize(static_cast<std::size_t>(std::min(limit, onDisk > 0 ? onDisk : kStep) + 1));
    std::size_t used = 0;
    for (;;) {
        // Growing before the read also keeps the requested length above zero; a zero-length read
        // would return 0 and pass for the end of the file.
        if (used == bytes.size()) {
            if (used > limit) throw tooLarge();
            // For a pipe with a limit of 100000 the buffer starts at 65537 bytes and grows to
            // 100001, not 131074; filling that last byte proves the content too large.
            bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::max<std::uint64_t>(used * 2, kStep))));
        }
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileReadException(path, Failure::Unreadable, std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) throw tooLarge();
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::vector<unsigned char> ReadWholeFile(const std::string& path, std::uint64_t maxBytes)
{
    return ReadWhole<std::vector<unsigned char>>(path, maxBytes);
}

std::string ReadWholeTextFile(const std::string& path, std::uint64_t maxBytes)
{
    return ReadWhole<std::string>(path, maxBytes);
}

}  // namespace engine
