// A board on disk is two files beside each other: its picture (stem + ".png") and its small
// side file (stem + ".pst": paper kind, caption, paper picture). They are replaced together or
// not at all. Both new files are first written whole under hidden names beside the pair; the
// rename of the new picture over the old one is the moment the board changes, and the side
// file follows it. Until it has, the old picture keeps a second hidden name, so that it comes
// back when the side file cannot take its place. A write cut short (a kill, a power cut) is
// settled at the next reading: before that moment the old pair stays and the hidden files go,
// after it the waiting side file takes its place. Only a regular file at a hidden name is a
// file of ours: a link, a pipe or an empty folder there is removed, never followed or moved
// into the pair; a folder holding anything stays, and the pair cannot be written until it goes.
#pragma once
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

namespace boardfiles {

// The hidden name under which the new version of a file waits: "/dir/.name.new".
std::string pendingpath(const std::string& path);

// The picture as PNG bytes; empty when it cannot be encoded. Shares no state: any thread.
QByteArray pngbytes(const QImage& picture);

// Replaces the pair of `stem` by the picture bytes and the side text; a thumbnail of the old
// picture (stem + ".tmb.png") goes with it. Safe to call from a worker thread: it never stops
// the program and reports a failure (error number) instead, the old pair then left as it was.
// A folder where the picture or the side file belongs fails it before anything changes.
int writeboardpair(const std::string& stem, const QByteArray& picture, const std::string& side);

// Completes or undoes a write of the pair that was cut short. Cheap when nothing waits.
void settleboardpair(const std::string& stem);

// A stem for files put aside beside `base`: `base` itself, then `base` + ".2", ".3" and on, the
// first at which nothing stands (not even a link) with any of the endings; "" when none is free
// or a name cannot be looked at. A name found taken is never written over.
std::string freestem(const std::string& base, const std::vector<std::string>& endings);

// Sets the pair of `stem` aside as a board that cannot be read is kept, where no start reads it
// again: its picture, and its side file when there is one, go under one free stem of
// `stem` + ".old" (freestem). Returns the picture's new path, "" when no name is free (the pair
// then stays). A rename that keeps failing is the disk message's stop: window's thread only.
std::string setasidepair(const std::string& stem);

} // namespace boardfiles
