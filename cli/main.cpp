// pictavo-album: the album creation command of the window program, run from the command
// line on one picture folder.

#include "album/Album.h"
#include "album/check.h"
#include "core/Common.h"
#include "core/livephotos.h"
#include "platform/Error.h"
#include "core/VInfoF.h"
#include "platform/clock.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "cli/options.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pictavo;

// SIGINT and SIGTERM are taken by a thread of their own, for every thread of the program
// (they are blocked in all of them, and the children get their default back): it stops the
// web copies' programs first, at once, then ends the program as the signal would have. The
// copies not yet in place never had a name, so nothing is left half-written.
class Interruption {
public:
    Interruption()
    {
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        // It lives until the program ends with std::_Exit.
        std::thread([this] { waitAndEnd(); }).detach();
    }
    std::stop_token token() const { return stop.get_token(); }

private:
    void waitAndEnd()
    {
        int sig = 0;
        while (sigwait(&signals, &sig) != 0) {
        }
        stop.request_stop();
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(sig);
    }

    sigset_t signals{};
    std::stop_source stop;
};

// Messages go to standard error a line each, "Pictavo created!" to standard output, and the
// measuring progress is drawn in place when standard error is a terminal.
class CliUi : public AlbumUi {
public:
    // page: the request's page settings, whose options AllKinds and Videos choose the kinds
    // listed.
    CliUi(bool showProgress, unsigned threads, const PageSettings &page, std::stop_token interrupted,
          bool captions = false)
        : showProgress(showProgress), threads(threads), page(page), interrupted(std::move(interrupted)),
          captions(captions)
    {
    }

    void information(const std::string &text) override { printError(text); }
    // The command tells "Pictavo created!" before it saves the page settings; the line is
    // printed only once the whole request, that save included, has succeeded.
    void plainMessage(const std::string &text) override { pending.push_back(text); }
    void errorBox(const std::string &text) override { printError(errorBoxText(text)); }
    // "Sunset.JPG: JPEG error #41.": the picture to mend first.
    void pictureErrorBox(const std::string &text, const std::string &pictureName) override
    {
        printError(pictureName + ": " + errorBoxText(text));
    }

    // Prints the messages held back until the request succeeded.
    void printPending()
    {
        clearProgress();
        for (const std::string &text : pending) {
            std::fputs(text.c_str(), stdout);
            std::fputc('\n', stdout);
        }
        pending.clear();
        std::fflush(stdout);
    }

    // The pictures, and from the same reading the catalogue's and the e-mail fragment's names.
    std::vector<std::string> listedNames() override
    {
        const std::string folder = currentDirectory();
        side.emplace(folder, std::vector<std::string>{CatalogName, EmailFileName});
        return albumEntries(folder, listPictures(folder, *side, page.AllKinds, page.Videos), page.Videos);
    }
    const ListedSideFiles *sideFiles() override { return side ? &*side : nullptr; }
    bool listsPlainFilesNow() override { return true; }
    unsigned measuringThreads() override { return threads; }
    bool takesCaptions() override { return captions; }

    void measuring(int done, int total) override { showProgressLine("Measuring pictures", done, total); }
    bool copying(int done, int total) override
    {
        showProgressLine("Making web copies", done, total);
        return true;
    }
    std::stop_token stopToken() override { return interrupted; }

    void showProgressLine(const char *what, int done, int total)
    {
        if (!showProgress)
            return;
        if (done >= total) {
            clearProgress();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (shownWidth > 0 && now - lastShown < std::chrono::milliseconds(100))
            return;
        lastShown = now;
        const std::string line = std::string(what) + ": " + std::to_string(done) + " of " + std::to_string(total);
        std::string out = "\r" + line;
        if (line.size() < shownWidth)
            out.append(shownWidth - line.size(), ' ');
        std::fputs(out.c_str(), stderr);
        std::fflush(stderr);
        shownWidth = std::max(shownWidth, line.size());
    }

    // Removes the progress line, so that what follows starts on a clean line.
    void clearProgress()
    {
        if (shownWidth == 0)
            return;
        const std::string blank = "\r" + std::string(shownWidth, ' ') + "\r";
        std::fputs(blank.c_str(), stderr);
        std::fflush(stderr);
        shownWidth = 0;
    }

private:
    void printError(const std::string &text)
    {
        clearProgress();
        std::fputs(text.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

    bool showProgress;
    unsigned threads;
    const PageSettings &page;
    std::stop_token interrupted;
    bool captions;
    std::optional<ListedSideFiles> side;
    std::vector<std::string> pending;
    std::size_t shownWidth = 0;
    std::chrono::steady_clock::time_point lastShown;
};

int usageError(const std::string &error)
{
    std::fputs(cliUsageErrorText(error).c_str(), stderr);
    return 2;
}

// Standard output may fail late (a full disk, a closed pipe): that is a failure too.
int finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", CliProgramName);
        return status == 0 ? 1 : status;
    }
    return status;
}

// A usage error naming FOLDER when it does not exist or is not a folder; empty otherwise.
std::string folderProblem(const std::string &folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "folder not found: " + folder;
    if (!S_ISDIR(st.st_mode))
        return "not a folder: " + folder;
    return {};
}

// Makes the FOLDER of options the picture folder, with its stored page settings and the ones
// given on the command line in their place.
void openPictureFolder(State &s, const CliOptions &options)
{
    if (options.folder)
        changeDirectory(*options.folder);
    SetPicDirPaths(s, currentDirectory());
    LoadDirSettings(s);
    if (options.title)
        s.main.Page.PageTitle = *options.title;
    if (options.index)
        s.main.Page.IndexFile = *options.index;
    if (options.headings)
        s.main.Page.PicHeadings = *options.headings;
    if (options.webCopies)
        s.main.Page.WebCopies = *options.webCopies;
    if (options.allKinds)
        s.main.Page.AllKinds = *options.allKinds;
    if (options.orderTaken)
        s.main.Page.OrderTaken = *options.orderTaken;
    if (options.videos)
        s.main.Page.Videos = *options.videos;
    GetVersionInfo(s);
}

int createAlbum(State &s, const CliOptions &options, const Interruption &interruption)
{
    CliUi ui(::isatty(STDERR_FILENO) == 1, options.threads.value_or(0), s.main.Page, interruption.token(),
             options.captions);
    try {
        openPictureFolder(s, options);
        if (!CreateAlbum(s, ui))
            return 1;
        ui.printPending();
        return 0;
    } catch (const Error &e) {
        showError(ui, e);
    } catch (const std::exception &e) {
        ui.clearProgress();
        std::fprintf(stderr, "%s: %s\n", CliProgramName, e.what());
    }
    return 1;
}

void printLine(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

// --check: the findings on standard output, then the summary. Nothing is written and the
// page settings are not saved.
int checkFolder(State &s, const CliOptions &options)
{
    try {
        openPictureFolder(s, options);
        const std::string folder = currentDirectory();
        BuildPicList(s, albumEntries(folder, listPictures(folder, s.main.Page.AllKinds, s.main.Page.Videos),
                                     s.main.Page.Videos));
        const CheckReport report = CheckAlbum(s, options.threads.value_or(0), options.captions);
        const bool json = options.format == CliOptions::Format::Json;
        for (const Finding &finding : report.findings)
            printLine(json ? findingJson(finding) : findingLine(finding));
        printLine(json ? summaryJson(report) : summaryLine(report));
        return report.findings.empty() ? 0 : 1;
    } catch (const Error &e) {
        std::fputs((errorBoxText(e.what()) + "\n").c_str(), stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", CliProgramName, e.what());
    }
    // The check could not be made: neither "nothing found" nor "findings".
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    useUserLocale();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParse parsed = parseCliOptions(args);
    if (!parsed.error.empty())
        return usageError(parsed.error);

    const CliOptions &options = parsed.options;
    switch (options.action) {
    case CliOptions::Action::Help:
        std::fputs(cliUsageText().c_str(), stdout);
        return finish(0);
    case CliOptions::Action::Version: {
        State s;
        GetVersionInfo(s);
        std::printf("%s %s\n", s.vinfo.FileDescription.c_str(), s.vinfo.FileVersion.c_str());
        return finish(0);
    }
    case CliOptions::Action::Create:
    case CliOptions::Action::Check:
        break;
    }

    if (options.folder) {
        const std::string problem = folderProblem(*options.folder);
        if (!problem.empty())
            return usageError(problem);
    }
    const Interruption interruption;
    State s;
    const int status = finish(options.action == CliOptions::Action::Check ? checkFolder(s, options)
                                                                          : createAlbum(s, options, interruption));
    // An album's lines are many small allocations, and the process ends here: its memory goes
    // back to the system whole, without freeing them one by one.
    std::_Exit(status);
}
