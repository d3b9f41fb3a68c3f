// Output written whole or not at all, also when the program ends in the middle of writing it.
// The file is made without a name in the folder of its target (where the file system allows;
// else under a hidden temporary name there), written through, then named and renamed over the
// target. Every temporary name that stands on the disk is listed here until it is renamed or
// removed, and the program's end removes what is still listed: an end while a worker writes
// leaves the target as it was.
#pragma once
#include <string>

namespace services {

class unfinishedfile {
public:
    unfinishedfile() = default;
    unfinishedfile(const unfinishedfile&) = delete;
    unfinishedfile& operator=(const unfinishedfile&) = delete;
    // Closes the file; a temporary name it still has is removed.
    ~unfinishedfile();

    // Makes the file in the folder, mode 0666 less the user's mask, held locked (flock) while
    // it is open. A temporary name, when one is needed, is the prefix and six letters. False
    // when nothing could be made, or once the end has begun.
    bool open(const std::string& folder, const std::string& prefix);
    int fd() const { return file; }
    // A path that opens this very file, for a library that writes to a name of its own choosing.
    std::string ownpath() const;
    // The file's temporary name, given when it has none yet ("" when none could be given, or
    // once the end has begun). The name stays listed for the end until `settled`.
    std::string name();
    // The temporary name was renamed over the target (or removed): nothing is left to remove.
    void settled();

private:
    std::string folder, prefix, temppath;
    int file = -1;
};

// Makes a hidden work folder named the prefix and six letters, listed for the end as a
// temporary name is (the end removes it with what it holds); "" when none could be made, or
// once the end has begun. `settledfolder` takes it off the list once it was renamed or removed.
std::string makeunfinishedfolder(const std::string& folder, const std::string& prefix);
void settledfolder(const std::string& path);

// Whether a path is a temporary name of this run that is still being written.
bool isunfinished(const std::string& path);

// Renames the temporary name over the target in one step; false (the temporary file stays
// the caller's to remove) when that fails.
bool replacewith(const std::string& temppath, const std::string& target);

// The end's clean-up: removes every temporary name still listed; when `last` (right before the
// process ends), from then on no file is made or named by unfinishedfile. Safe to run more than
// once, from any thread.
void removeunfinished(bool last);

// Whether a name is one of these temporary names of a prefix: the prefix and six letters or digits.
bool istemporaryname(const std::string& name, const std::string& prefix);

} // namespace services
