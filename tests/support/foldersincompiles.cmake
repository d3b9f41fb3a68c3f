# cmake -DCOMMANDS=<compile_commands.json> -DSOURCES=<top of the sources> -DBUILD=<build folder>
#       -P foldersincompiles.cmake
# No compile of the build defines a macro whose text names the sources' or the build's folder:
# the compiler cache hashes a definition as it is written, so such a file would be compiled anew
# in every clone of the sources (tests name those files through vimrano_test_paths instead, and
# the platform layer its build's program folder through a small file of the build).
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(found 0)
foreach(i RANGE ${last})
  string(JSON command GET "${json}" ${i} command)
  string(JSON file GET "${json}" ${i} file)
  separate_arguments(args UNIX_COMMAND "${command}")
  foreach(arg IN LISTS args)
    if(NOT arg MATCHES "^-D")
      continue()
    endif()
    string(FIND "${arg}" "${SOURCES}/" insources)
    string(FIND "${arg}" "${BUILD}" inbuild)
    if(insources EQUAL -1 AND inbuild EQUAL -1)
      continue()
    endif()
    message("${file}: ${arg}")
    math(EXPR found "${found} + 1")
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} definitions name the clone's folders: those files miss the compiler cache in every other clone")
endif()
message("${count} compiles, none names the clone's folders in a definition")
