// The target that owns the build's one precompiled header of the Qt headers (modules.cmake);
// every Qt target reuses it. The file itself has nothing to compile.
