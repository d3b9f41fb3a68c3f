/*
 * Hands the command line to the board server, whose result becomes the exit status.
 */
#include "boardsserver/server.h"

int main(int argc, char** argv) { return boardsserver::run(argc, argv); }
