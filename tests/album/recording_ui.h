#pragma once

// A front end for the creation command that records what the user would have seen.

#include "album/Album.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "imaging/kinds.h"
#include "platform/folder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pictavo::test {

class RecordingUi : public AlbumUi {
public:
    explicit RecordingUi(std::vector<std::string> names = {}) : names(std::move(names)) {}

    void information(const std::string &text) override { shown.push_back("information: " + text); }
    void plainMessage(const std::string &text) override
    {
        shown.push_back("message: " + text);
        if (onPlainMessage)
            onPlainMessage();
    }
    void errorBox(const std::string &text) override { shown.push_back("error: " + text); }
    std::vector<std::string> listedNames() override { return names; }
    void measuring(int done, int total) override { progress.emplace_back(done, total); }
    unsigned measuringThreads() override { return threads; }

    std::vector<std::string> names;
    std::vector<std::string> shown;
    std::vector<std::pair<int, int>> progress;
    unsigned threads = 0;
    // Runs while the plain message is "open".
    std::function<void()> onPlainMessage;
};

// The album of folder's pictures of every kind, with web copies, made into s.
inline bool createWebAlbum(State &s, const std::string &folder)
{
    SetPicDirPaths(s, folder);
    GetVersionInfo(s);
    s.main.Page = {"Summer", "album.html", false, true, true};
    BuildPicList(s, listPictures(folder, true));
    RecordingUi ui(listPictures(folder, true));
    return CreateAlbum(s, ui);
}

} // namespace pictavo::test
