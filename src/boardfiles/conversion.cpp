#include "boardfiles/conversion.h"

#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "boardfiles/imagefiles.h"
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

// Loads the old picture and saves it under the new name; the old file goes when that worked.
bool convert(const std::string& from, const std::string& to) {
    platform::Surface& ldpic = board::bitmaps.ldpic;
    bool done = false;
    if (loadimage(ldpic, from) && saveimage(ldpic, to, 85)) {
        services::deletefile(from);
        done = true;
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
    // the start after the file under way: each file is looked at only while none came.
    const auto ending = [] { return process::endsignalcame() != 0; };
    services::showmessage(0, services::langtext(194));
    services::showbusy(true);
    if (ending()) return false;
    if (!current.empty()) convert(folder + "currentboard.bmp", folder + "currentboard.png");
    for (const std::string& name : boards) {
        if (ending()) return false;
        if (convert(folder + name, folder + name.substr(0, name.size() - 3) + "png")) convertprogress();
    }
    for (const std::string& name : thumbnails) {
        if (ending()) return false;
        // The thumbnail is read under its own name (its bytes tell the picture); one that cannot
        // be converted is then named as the BMP picture it is, keeps that name and is built anew
        // from its board when the gallery needs it. Until its new one is whole the old file keeps
        // its slot name, so a start cut short at any moment leaves it to the next start.
        const std::string old = folder + name;
        if (convert(old, old + ".png"))
            convertprogress();
        else
            services::renamefile(old, old + ".bmp");
    }
    return !ending();
}

} // namespace boardfiles
