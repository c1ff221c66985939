#pragma once

// Running a program of the system (ffmpeg, ffprobe) as a child process: found on PATH, given
// an argument vector (never a shell), in a process group of its own, its standard input
// /dev/null, its standard output read by the caller, the end of its standard error kept for
// the message, with a time limit and a stop. On a stop, at the time limit, and when the run
// is left by an exception, the whole group is killed and reaped before the call returns:
// no child outlives it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// The program's full path: name itself when it holds a "/", else the first executable plain
// file of that name in the folders of searchPath (PATH's form: folders separated by ":", an
// empty one the current directory). None when there is none.
std::optional<std::string> findProgram(std::string_view name, std::string_view searchPath);
// The same in the process's PATH (the system's default folders when it is not set).
std::optional<std::string> findProgram(std::string_view name);

struct ProcessRequest {
    std::string program;                  // a name looked up on PATH, or a path
    std::vector<std::string> arguments;   // after the program's own name
    // Descriptors of the caller that the child gets as 3, 4, ... (a file it writes through
    // /dev/fd/3); every other descriptor is closed in the child.
    std::vector<int> inherited = {};
    std::chrono::milliseconds timeLimit{0};   // 0: none
    std::stop_token stop = {};
    // Standard output: handed to output piece by piece as it comes when it is set (returning
    // false ends the run, as Refused), else kept, up to outputLimit bytes (more ends the run,
    // as Refused).
    std::function<bool(std::string_view)> output = {};
    std::size_t outputLimit = std::size_t{1} << 20;
};

enum class ProcessEnd {
    Exited,      // on its own: status is its exit code
    Signalled,   // killed by a signal it did not get from us: status is the signal
    TimedOut,    // past the time limit, killed
    Stopped,     // stopped by the request's stop token, killed
    Refused,     // its output was too long, or refused by the output function; killed
    NotFound,    // no such program: nothing ran
    NotStarted,  // the system could not start it (status is the errno)
};

struct ProcessResult {
    ProcessEnd end = ProcessEnd::NotStarted;
    int status = 0;
    std::string output;       // standard output, when the request has no output function
    std::string errorTail;    // the last ErrorTailBytes of standard error
    bool succeeded() const { return end == ProcessEnd::Exited && status == 0; }
};

inline constexpr std::size_t ErrorTailBytes = 4096;

// Runs the program to its end, on the calling thread, waiting on its pipes, its end, the
// time limit and the stop at once (never sleeping in turns). Throws nothing of its own.
ProcessResult runProcess(const ProcessRequest &request);

// Why a run that did not succeed failed, for the user: "ffmpeg is not installed", "ffmpeg
// ran past its time limit", "ffmpeg failed (exit status 1): " and the last line of its
// standard error.
std::string processFailureText(std::string_view program, const ProcessResult &result);

} // namespace pictavo
