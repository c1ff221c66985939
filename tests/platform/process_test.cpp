// Child processes: the look-up on a search path, the output kept or handed on and its bound,
// standard input empty, standard error's end in the failure text, descriptors handed to the
// child, the time limit and the stop, each ending the child before the run returns.

#include "platform/process.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace pictavo {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

// No child of the test program is left, running or unreaped.
bool noChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

ProcessResult run(std::string program, std::vector<std::string> arguments)
{
    return runProcess({.program = std::move(program), .arguments = std::move(arguments)});
}

TEST(FindProgram, LooksInEachFolderOfTheSearchPathInTurn)
{
    EXPECT_EQ(findProgram("true", "/nonexistent:/bin"), "/bin/true");
    EXPECT_EQ(findProgram("true", "/nonexistent"), std::nullopt);
    EXPECT_EQ(findProgram("/bin/true", "/nonexistent"), "/bin/true");
    EXPECT_EQ(findProgram("/nonexistent/true", "/bin"), std::nullopt);
    // A folder is not a program.
    EXPECT_EQ(findProgram("bin", "/"), std::nullopt);
    EXPECT_EQ(findProgram("", "/bin"), std::nullopt);
}

TEST(RunProcess, KeepsTheOutputAndTheExitStatus)
{
    const ProcessResult echoed = run("echo", {"a b", "c"});
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.output, "a b c\n");
    const ProcessResult failed = run("false", {});
    EXPECT_EQ(failed.end, ProcessEnd::Exited);
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(failed.succeeded());
}

// cat without arguments reads its standard input, which is empty: it ends at once.
TEST(RunProcess, StandardInputIsEmpty)
{
    const ProcessResult result = run("cat", {});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "");
}

TEST(RunProcess, AFailureTellsTheLastLineOfStandardError)
{
    const ProcessResult result = run("cat", {"/nonexistent/file"});
    ASSERT_EQ(result.end, ProcessEnd::Exited);
    EXPECT_NE(result.errorTail.find("/nonexistent/file"), std::string::npos);
    const std::string text = processFailureText("cat", result);
    EXPECT_TRUE(text.starts_with("cat failed (exit status 1): ")) << text;
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
}

TEST(RunProcess, AMissingProgramIsNotRun)
{
    const ProcessResult result = run("pictavo-no-such-program", {});
    EXPECT_EQ(result.end, ProcessEnd::NotFound);
    EXPECT_EQ(processFailureText("pictavo-no-such-program", result), "pictavo-no-such-program is not installed");
}

// The child reads and writes the caller's descriptors through /dev/fd/3 and /dev/fd/4, and
// no other descriptor of the caller's reaches it.
class RunProcessFiles : public TempFolder {};

TEST_F(RunProcessFiles, HandsDescriptorsToTheChild)
{
    writeFile("in.txt", "picture bytes");
    const int in = ::open("in.txt", O_RDONLY | O_CLOEXEC);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const ProcessResult copied =
        runProcess({.program = "cp", .arguments = {"/dev/fd/3", "/dev/fd/4"}, .inherited = {in, out}});
    EXPECT_TRUE(copied.succeeded()) << copied.errorTail;
    EXPECT_EQ(readFile("out.txt"), "picture bytes");
    // Only 0 to 2 and the handed one are open in the child, and 4, the folder ls reads.
    const ProcessResult listed = runProcess({.program = "ls", .arguments = {"/proc/self/fd"}, .inherited = {in}});
    EXPECT_EQ(listed.output, "0\n1\n2\n3\n4\n");
    ::close(in);
    ::close(out);
}

TEST(RunProcess, OutputPastItsBoundEndsTheChild)
{
    ProcessRequest request{.program = "yes", .arguments = {}};
    request.outputLimit = 1000;
    const ProcessResult bounded = runProcess(request);
    EXPECT_EQ(bounded.end, ProcessEnd::Refused);
    EXPECT_LE(bounded.output.size(), 1000u);
    std::size_t taken = 0;
    request.output = [&](std::string_view piece) {
        taken += piece.size();
        return taken < 100000;
    };
    EXPECT_EQ(runProcess(request).end, ProcessEnd::Refused);
    EXPECT_GE(taken, 100000u);
    EXPECT_TRUE(noChildLeft());
}

TEST(RunProcess, TheTimeLimitKillsTheChild)
{
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess({.program = "sleep", .arguments = {"10"}, .timeLimit = 50ms});
    EXPECT_EQ(result.end, ProcessEnd::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(processFailureText("sleep", result), "sleep ran past its time limit");
    EXPECT_TRUE(noChildLeft());
}

// A stop asked for while the child runs (here from its output, on the same thread) kills
// it; one asked for before starts nothing.
TEST(RunProcess, AStopKillsTheChild)
{
    std::stop_source stop;
    ProcessRequest request{.program = "yes", .arguments = {}, .stop = stop.get_token()};
    request.output = [&](std::string_view) {
        stop.request_stop();
        return true;
    };
    EXPECT_EQ(runProcess(request).end, ProcessEnd::Stopped);
    EXPECT_TRUE(noChildLeft());
    request.program = "true";
    EXPECT_EQ(runProcess(request).end, ProcessEnd::Stopped);
}

// A stop from another thread ends a child that waits for input (cat, on a pipe the test
// holds open), at once.
TEST(RunProcess, AStopFromAnotherThreadEndsTheWait)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    std::stop_source stop;
    std::thread stopper;
    ProcessRequest request{.program = "cat", .arguments = {"/dev/fd/3"}, .inherited = {pipeEnds[0]},
                           .stop = stop.get_token()};
    request.output = [&](std::string_view) {
        stopper = std::thread([&] { stop.request_stop(); });
        return true;
    };
    const ProcessResult result = runProcess(request);
    stopper.join();
    EXPECT_EQ(result.end, ProcessEnd::Stopped);
    EXPECT_TRUE(noChildLeft());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
} // namespace pictavo
