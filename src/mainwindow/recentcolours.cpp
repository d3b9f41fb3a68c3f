#include "mainwindow/recentcolours.h"

#include <string>
#include <vector>

#include "controls/popuplists.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/settings.h"

namespace mainwindow {

void addcolor(std::optional<int> colour) {
    const int c = colour.value_or(services::pen.pencolor);
    const std::string t = services::numtotext(double(c));
    std::vector<std::string> old;
    bool present = false;
    for (int i = 1; i < controls::popupcount("@cl"); ++i) {
        const std::string item = controls::popupitem("@cl", i);
        if (item == t) present = true;
        old.push_back(item);
    }
    controls::popupadd("@cl", ""); // an empty text clears the list
    controls::popupadd("@cl", services::langtext(95), services::value("@"));
    std::size_t keep = maxrecentcolours;
    if (!present) {
        controls::popupadd("@cl", t, services::value(t));
        keep = maxrecentcolours - 1;
    }
    for (std::size_t i = 0; i < old.size() && i < keep; ++i) controls::popupadd("@cl", old[i], services::value(old[i]));
    controls::popupsetindex("@cl", services::value(t));
}

void loadrecentcolours() {
    if (services::getsetting("color0").empty()) {
        for (int c : {0xFFFFF7, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0}) addcolor(c);
        return;
    }
    addcolor(int(services::getnumber("color0", std::nullopt, std::nullopt, 0)));
    for (int i = 1; i <= 99; ++i) {
        const std::string v = services::getsetting("color" + std::to_string(i));
        if (v.empty()) break;
        addcolor(int(services::getnumber("color" + std::to_string(i), std::nullopt, std::nullopt, 0)));
    }
}

void saverecentcolours() {
    services::dropsettings("color");
    const int c = controls::popupcount("@cl");
    for (int i = 1; i < c; ++i)
        services::putsetting("color" + std::to_string(c - 1 - i), controls::popupitem("@cl", i));
}

} // namespace mainwindow
