/*
 * Turns what clients send into file paths and reply frames. Answer takes the code and text from a
 * payload, logs them through Printable, then asks Reply for a prepared file, which Below looks up
 * in the replies folder. When Reply gives nothing, Answer builds a text reply itself. No state is
 * kept between messages; the log is the caller's string, which both methods append to.
 */
#include "ServeHandlers.h"

#include "engine/io/AtomicFile.h"

namespace truckcore {

namespace fs = std::filesystem;

std::optional<fs::path> Below(const fs::path& root, const std::string& rel)
{
    if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos)
        return std::nullopt;
    // Normalising first lets "a/../b" pass as "b", while "a/../../b" keeps a leading ".." and is
    // refused by the loop.
    fs::path p = fs::path(rel).lexically_normal();
    for (auto& part : p)
        if (part == "..") return std::nullopt;
    fs::path full = root / p;
    std::error_code ec;
    // With the error code a missing path gives false instead of throwing, and a folder is refused
    // too.
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full;
}

std::string Printable(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7f && p[i] != '\\' && p[i] != '"') {
            out.push_back(static_cast<char>(p[i]));
        } else {
            out += "\\x";
            out.push_back(digits[p[i] >> 4]);
            out.push_back(digits[p[i] & 15]);
        }
    }
    return out;
}

namespace {
void Put16(std::vector<std::uint8_t>& out, std::size_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
}  // namespace

std::vector<std::uint8_t> GameReplies::Answer(const std::vector<std::uint8_t>& payload, std::string& log) const
{
    const std::size_t len = payload.size();
    if (len < 2) return {};  // no code: nothing to answer
    std::uint16_t code = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
    std::string text;
    if (len >= 4) {
        std::size_t n = payload[2] | (payload[3] << 8);
        // The length is the client's own claim; when it runs past the payload the text stays
        // empty, and the raw bytes still reach the log.
        if (4 + n <= len) text = Printable(payload.data() + 4, n);
    }
    log += "serve: game message " + std::to_string(code) + " \"" + text + "\" [" +
           Printable(payload.data() + 2, len - 2) + "]\n";
    std::vector<std::uint8_t> out;
    if (auto reply = Reply(code, log)) {
        Put16(out, reply->size());
        out.insert(out.end(), reply->begin(), reply->end());
        log += "serve: game reply " + std::to_string(code) + ".bin (" + std::to_string(reply->size()) + " bytes)\n";
        return out;
    }
    // Escaping can make the text four times as long, so it is cut: 4 + 60000 still fits the 16-bit
    // length prefix.
    std::string t = (code == 1001 ? "welcome " + text : "re: " + text).substr(0, 60000);
    Put16(out, 4 + t.size());
    Put16(out, static_cast<std::uint16_t>(code + 1000));
    Put16(out, t.size());
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The prepared reply to a code, read when asked so that it can change while serving.
std::optional<std::string> GameReplies::Reply(std::uint16_t code, std::string& log) const
{
    if (replies_.empty()) return std::nullopt;
    auto file = Below(replies_, std::to_string(code) + ".bin");
    if (!file) return std::nullopt;
    std::string bytes;
    try {
        bytes = engine::ReadWholeTextFile(file->string(), 0xffff);
    } catch (const engine::FileReadException& e) {
        // One too long for the frame's length is said as one too short is, below.
        if (e.failure() != engine::FileReadFailure::TooLarge) {
            log += std::string("serve: ") + e.what() + "; not sent\n";
            return std::nullopt;
        }
    }
    // After a TooLarge failure the assignment never happened and bytes is still empty, so an
    // overlong file ends here as well.
    if (bytes.size() < 2) {
        log += "serve: " + file->string() + " is not a payload of 2 to 65535 bytes; not sent\n";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace truckcore
