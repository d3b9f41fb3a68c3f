// A sender for the window tests: it plans every sendstring against the US layout and keeps
// both, so a test sees what a key press would have typed.
#pragma once
#include <string>
#include <vector>

#include "keyboard/kbsend.h"

class recordingsender : public keyboard::kbsender {
public:
    keyboard::uslayout us;
    std::vector<std::string> texts;
    std::vector<keyboard::kbrecord> records;
    const keyboard::kblayout& layout() override { return us; }
    void sendkeys(const std::string& text) override {
        texts.push_back(text);
        kbsender::sendkeys(text);
    }
    void send(const std::vector<keyboard::kbrecord>& rs) override {
        records.insert(records.end(), rs.begin(), rs.end());
    }
    void clear() {
        texts.clear();
        records.clear();
    }
};
