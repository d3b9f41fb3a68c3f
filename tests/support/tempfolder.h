// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once
#include <filesystem>
#include <random>
#include <string>

struct tempfolder {
    std::filesystem::path path;
    tempfolder() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("vimrano-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~tempfolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    tempfolder(const tempfolder&) = delete;
    tempfolder& operator=(const tempfolder&) = delete;
};
