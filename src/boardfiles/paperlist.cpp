#include "boardfiles/paperlist.h"

#include <string>

#include "services/files.h"
#include "services/globals.h"
#include "services/textutil.h"

namespace boardfiles {

void listpapers() {
    std::string list;
    const std::string folder = services::folders.datafolder + "/paper";
    if (services::folderexists(folder)) {
        for (std::string name = services::listfiles(folder + "/*"); !name.empty(); name = services::listfiles("")) {
            if (name.size() < 4) continue;
            const std::string ext = services::lowercase(name.substr(name.size() - 4));
            if (ext != ".bmp" && ext != ".jpg" && ext != ".png") continue;
            bool control = false;
            for (unsigned char c : name) control |= c < 32;
            if (!control) list += name + std::string(1, '\0');
        }
    }
    services::folders.paperlist = list;
}

} // namespace boardfiles
