#pragma once
// The files of the build and of the sources a test program starts or reads (the program, the
// stand-ins, the sanitizers' suppressions): the build names each relative to the build folder or
// to the sources' top folder (cmake/modules.cmake, vimrano_test_paths), so that no compile holds
// the clone's own folders and every clone on the machine finds the test files in the compiler
// cache; the folders themselves come from one small file the build writes and compiles uncached.
// Each returns the same lasting string for the same name, from any thread.
namespace vimranotest {
const char* builtfile(const char* relative);
const char* sourcefile(const char* relative);
} // namespace vimranotest
