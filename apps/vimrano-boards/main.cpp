#include "boardsserver/server.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // A board's check decodes its picture, up to hundreds of megabytes, on whichever worker took
    // the last piece. With the allocator's sliding threshold, a freed picture would raise the
    // threshold and the next one would stay in that worker's arena after its check; a fixed
    // threshold keeps every picture-sized block mapped on its own and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return boardsserver::run(argc, argv);
}
