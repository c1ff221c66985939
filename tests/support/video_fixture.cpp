// ffmpeg run as a child process with an argument vector for the clips, and the box and
// element builders for hand-made video headers.

#include "support/video_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Clips and hand-made headers take separate paths here. makeClip builds an argument list, runs
// ffmpeg once, or twice for a rotated clip, and reports a failed run by throwing with ffmpeg's own
// error text. The builders work on byte vectors from the inside out: a body is finished first,
// because the box or element around it writes the body's length ahead of it. movieBox and
// ebmlUnsigned are compositions of those smaller builders.
extern char **environ;

namespace pictavo::test {

namespace {

// Runs ffmpeg with args, its standard error kept in errorPath: the exit status, or -1 when
// it cannot be started.
int runFfmpeg(const std::vector<std::string> &args, const std::string &errorPath)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into the strings of all, so all must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string &arg : all)
        argv.push_back(arg.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait before the child ends; only that case is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status; 128 makes it count as a failure, distinct from
    // the -1 of a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void failed(int status, const std::string &errorPath)
{
    throw std::runtime_error("ffmpeg failed (" + std::to_string(status) + "): " + readText(errorPath));
}

} // namespace

bool makeClip(const std::string &path, const Clip &clip)
{
    const std::string errors = path + ".ffmpeg.txt";
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    const std::string seconds = std::to_string(clip.seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=" + std::to_string(clip.rate) +
                                         ":duration=" + seconds};
    if (!clip.audio.empty())
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=duration=" + seconds});
    // ffmpeg applies options to the next file named, so these must come after the inputs and
    // before the output path.
    args.insert(args.end(), clip.video.begin(), clip.video.end());
    args.insert(args.end(), clip.audio.begin(), clip.audio.end());
    args.insert(args.end(), clip.options.begin(), clip.options.end());
    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension is repeated at the end because ffmpeg chooses the container by it: clip.mp4 is
    // first written as clip.mp4.unturned.mp4.
    const std::string first = clip.rotate != 0 ? path + ".unturned" + extension : path;
    args.push_back(first);
    const int status = runFfmpeg(args, errors);
    // No ffmpeg to start gives false, so a caller can tell it from a failed encode, which throws.
    if (status < 0) {
        std::filesystem::remove(errors);
        return false;
    }
    if (status != 0)
        failed(status, errors);
    if (clip.rotate != 0) {
        // The second run copies the streams without encoding them again and adds only the rotate
        // tag. It truncates the error file, so a failure reports this run's text alone.
        const int turned = runFfmpeg(
            {"-i", first, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(clip.rotate), path}, errors);
        if (turned != 0)
            failed(turned, errors);
        std::filesystem::remove(first);
    }
    std::filesystem::remove(errors);
    return true;
}

Bytes8 bigEndian(std::uint64_t value, int size)
{
    Bytes8 out;
    // Bytes of value above size are dropped: 0x12345 in 2 bytes gives 23 45.
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes8 textBytes(const std::string &text)
{
    return Bytes8(text.begin(), text.end());
}

Bytes8 joined(const std::vector<Bytes8> &parts)
{
    Bytes8 out;
    for (const Bytes8 &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes8 isoBox(std::string_view type, const Bytes8 &body)
{
    // The length counts its own 4 bytes and the type's 4: a 4-byte body gives 12.
    return joined({bigEndian(8 + body.size(), 4), Bytes8(type.begin(), type.end()), body});
}

Bytes8 isoFullBox(std::string_view type, std::uint8_t version, const Bytes8 &body)
{
    return isoBox(type, joined({{version, 0, 0, 0}, body}));
}

namespace {

Bytes8 fixed(int whole)
{
    // 16.16 fixed point; a negative number wraps to two's complement, so -1 becomes FFFF0000.
    return bigEndian(static_cast<std::uint32_t>(whole * 65536), 4);
}

Bytes8 zeros(std::size_t n)
{
    return Bytes8(n, 0);
}

} // namespace

Bytes8 movieBox(const MovieParts &s)
{
    // Version 1 boxes hold times and durations in 8 bytes, version 0 in 4; the version passed
    // below must agree with this width.
    const int times = s.wideHeader ? 8 : 4;
    const Bytes8 mvhd = isoFullBox("mvhd", s.wideHeader ? 1 : 0,
                                   joined({zeros(2 * times), bigEndian(s.timeScale, 4), bigEndian(s.duration, times),
                                           zeros(80)}));
    // The matrix is stored row by row, and its last value is 2.30 fixed point, so 0x40000000 is
    // 1.0. The 12 zeros cover the end of the second row and a translation of zero.
    const Bytes8 matrix = joined({fixed(s.a), fixed(s.b), zeros(4), fixed(s.c), fixed(s.d), zeros(12),
                                  bigEndian(0x40000000, 4)});
    const Bytes8 tkhd = isoFullBox("tkhd", s.wideHeader ? 1 : 0,
                                   joined({zeros(2 * times), bigEndian(1, 4), zeros(4), zeros(times), zeros(16),
                                           matrix, fixed(s.width), fixed(s.height)}));
    // The sample entry has the size as plain 16-bit integers, unlike the 16.16 values in tkhd.
    const Bytes8 entry = isoBox(s.sampleType, joined({zeros(24), bigEndian(static_cast<std::uint16_t>(s.width), 2),
                                              bigEndian(static_cast<std::uint16_t>(s.height), 2), zeros(50)}));
    const Bytes8 stsd = isoFullBox("stsd", 0, joined({bigEndian(1, 4), entry}));
    const Bytes8 hdlr = isoFullBox("hdlr", 0, joined({zeros(4), textBytes("vide"), zeros(13)}));
    const Bytes8 trak =
        isoBox("trak", joined({tkhd, isoBox("mdia", joined({hdlr, isoBox("minf", isoBox("stbl", stsd))}))}));
    std::vector<Bytes8> children = {mvhd, trak};
    children.insert(children.end(), s.extra.begin(), s.extra.end());
    return isoBox("moov", joined(children));
}

Bytes8 ebmlElement(std::uint32_t id, const Bytes8 &body, bool unknownSize)
{
    Bytes8 out;
    // Leading zero bytes of the id are left out but inner ones kept: 0x4286 gives 42 86. The test
    // for shift 0 writes one byte even for id 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || shift == 0)
            out.push_back(static_cast<std::uint8_t>(id >> shift));
    // The leading 01 marks an 8-byte size field with 7 bytes of value; all value bits set means
    // unknown size. The body follows in both cases.
    const Bytes8 size = unknownSize ? Bytes8{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                                    : joined({{0x01}, bigEndian(body.size(), 7)});
    return joined({out, size, body});
}

Bytes8 ebmlUnsigned(std::uint32_t id, std::uint64_t value)
{
    return ebmlElement(id, bigEndian(value, 8));
}

} // namespace pictavo::test
