#include "boardfiles/conversion.h"

#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "platform/regularfile.h"
#include "process/endsignals.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"

namespace boardfiles {

namespace {

std::vector<std::string> listed(const std::string& pattern) {
    std::vector<std::string> names;
    for (std::string n = services::listfiles(services::folders.boardsfolder + pattern); !n.empty();
         n = services::listfiles(""))
        names.push_back(n);
    return names;
}

// Puts an old file aside under `stem` + ".bmp" beside it (or `stem` + ".2.bmp" and on, when an
// earlier one holds that name), a name no start converts again, so that nothing is lost. False
// when it could not be moved: it then stays as it was and is looked at again at the next start.
bool putaside(const std::string& path, const std::string& stem) {
    const std::string from = services::normpath(path);
    const std::string aside = freestem(stem, {".bmp"});
    return !aside.empty() && services::filecalls.rename(from.c_str(), (aside + ".bmp").c_str()) == 0;
}

enum class converted {
    whole,      // the new picture is written and the old file is gone
    inpart,     // read in part (cut short or damaged): the new picture holds what the file had,
                // the rest white, and the old file is put aside beside it
    unreadable, // no picture could be read from the file
    unwritten   // the new picture could not be written; the old file is as it was
};

// Loads the old picture and saves it under the new name. The old file goes only when its
// picture was read whole, its new one is written and the name still leads to the file as it
// was read (the same file, size and time: a copy into it meanwhile is kept); one read only in
// part, or changed since, is saved as far as it was read and put aside as `aside` when
// `keeppart`, and counts as unreadable otherwise.
converted convert(const std::string& from, const std::string& to, const std::string& aside, bool keeppart) {
    platform::Surface& ldpic = board::bitmaps.ldpic;
    converted done = converted::unreadable;
    bool whole = false;
    platform::fileversion read;
    if (loadimage(ldpic, from, nullptr, &whole, &read) && (whole || keeppart)) {
        done = converted::unwritten;
        if (saveimage(ldpic, to, 85)) {
            if (whole && platform::versionat(services::normpath(from).c_str()) == read) {
                services::deleteonefile(from);
                done = converted::whole;
            } else if (putaside(from, aside)) {
                done = converted::inpart;
            }
        }
    }
    ldpic = platform::Surface();
    return done;
}

} // namespace

void convertprogress() {
    if (++conversion.convertcount < 10) return;
    conversion.convertcount = 0;
    services::keepresponsive();
    services::showbusy(true);
}

bool converttopng() {
    const std::string& folder = services::folders.boardsfolder;
    const std::vector<std::string> current = listed("currentboard.bmp");
    const std::vector<std::string> boards = listed("board???.bmp");
    const std::vector<std::string> thumbnails = listed("board???.tmb");
    if (current.empty() && boards.empty() && thumbnails.empty()) return true;
    // An end the system asks for meanwhile (the message does not wait for a press then) ends
    // the start after the file under way: each file is looked at only while none came. The end
    // is taken here, so the bound on an end nobody takes does not cut the start's end short.
    const auto ending = [] { return process::takeendsignal() != 0; };
    services::showmessage(0, services::langtext(194));
    services::showbusy(true);
    if (ending()) return false;
    // A board whose picture cannot be read at all, or only in part, is put aside beside it as
    // "<name>.old.bmp", with the part it held converted: nothing of it is lost, and the next
    // start finds nothing more to convert and shows no message for it. One that was read but
    // could not be written stays for the next start.
    const auto board = [&](const std::string& name) {
        const std::string stem = folder + name.substr(0, name.size() - 4);
        const converted c = convert(stem + ".bmp", stem + ".png", stem + ".old", true);
        if (c == converted::unreadable) putaside(stem + ".bmp", stem + ".old");
        return c == converted::whole || c == converted::inpart;
    };
    if (!current.empty()) board("currentboard.bmp");
    for (const std::string& name : boards) {
        if (ending()) return false;
        if (board(name)) convertprogress();
    }
    for (const std::string& name : thumbnails) {
        if (ending()) return false;
        // The thumbnail is read under its own name (its bytes tell the picture); one that cannot
        // be converted whole is then named as the BMP picture it is, keeps that name and is built
        // anew from its board when the gallery needs it. Until its new one is whole the old file
        // keeps its slot name, so a start cut short at any moment leaves it to the next start.
        const std::string old = folder + name;
        if (convert(old, old + ".png", old, false) == converted::whole)
            convertprogress();
        else
            putaside(old, old);
    }
    return !ending();
}

} // namespace boardfiles
