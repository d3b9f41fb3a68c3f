// A boards server of the test's own with its store in a temporary folder, and the board
// program's exchange pointed at it.
#pragma once
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/serverexchange.h"
#include "pictures.h"
#include "serverprocess.h"
#include "services/globals.h"
#include "support/tempfolder.h"

struct boardsfixture : ::testing::Test {
    tempfolder t;
    std::unique_ptr<serverprocess> srv;

    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        std::ofstream(t.str() + "/empty.conf");
        services::folders.datafolder = t.str();
        services::config.serverhost = "127.0.0.1";
        services::config.serverapp = "vimrano.asp";
        boardfiles::server = {};
    }
    void TearDown() override {
        boardfiles::httpsession(false);
        boardfiles::server = {};
        board::bitmaps = {};
        if (srv) srv->end(SIGKILL);
    }

    // The options every server of the test has: no configuration file of the machine, a port
    // of its own, the store in the test's folder.
    std::vector<std::string> baseargs(const std::string& store = "store") const {
        return {"--config", t.str() + "/empty.conf", "--listen", "127.0.0.1:0", "--store", t.str() + "/" + store};
    }
    void startserver(const std::vector<std::string>& more = {}, const std::string& store = "store") {
        std::vector<std::string> args = baseargs(store);
        args.insert(args.end(), more.begin(), more.end());
        srv = std::make_unique<serverprocess>(args, t.str());
        ASSERT_GT(srv->port, 0) << srv->errors();
        boardfiles::server.serverport = srv->port;
        // A long upload of a loaded machine's sanitized server still ends in time.
        boardfiles::server.timeoutms = 60000;
        boardfiles::server.uploadms = 600000;
    }
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = t.str() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Uploads the bytes with the board program's own code; the answer of the last piece.
    std::string upload(const std::string& bytes) { return boardfiles::uploadfile(file("upload.png", bytes)); }
};

inline bool looksliketheanswer(const std::string& answer) {
    return std::regex_match(answer, std::regex("[2-9a-hjkmnp-z]{8}\\.png(\\.until-[0-9]+)?"));
}

// The id of the next piece from a good answer, "" from any other.
inline std::string answerof(const httpanswer& a) { return a.body.rfind("<VIMRANO>", 0) == 0 ? a.body.substr(9) : ""; }

// Uploads with raw requests, as the board program sends; the board id, or "" when a piece was
// refused.
inline std::string rawupload(int port, const std::string& png) {
    std::string token = "*";
    for (std::size_t at = 0; at < png.size(); at += 8192) {
        token = answerof(post(port, "file=" + token + "&data=" + hexof(png.substr(at, 8192))));
        if (token.empty()) return "";
    }
    return token.substr(0, token.find('.'));
}

// The wall clock in milliseconds since 1970, as the store writes its dates.
inline long long wallclockms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// How often `part` occurs in `text` (a log line named once).
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
