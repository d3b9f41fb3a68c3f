# vimrano_module(name SOURCES ... DEPENDS ...)
# One static library per module folder; the folder's parent (src/) is the include root,
# so a header is included as "module/header.h".
function(vimrano_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT M_SOURCES)
    # A module folder whose first sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPENDS})
  vimrano_qt_pch(${name})
  # Once the folder's file is read whole: a file given definitions of its own after this call
  # is then compiled alone, with them.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vimrano_unity [[${name}]] [[${VIMRANO_UNITY_LIBRARY_BATCH}]])")
endfunction()

# vimrano_qt_pch(target)
# The Qt headers most of our files include, precompiled once and used by every target that uses
# Qt Widgets (directly or through a module). Parsing them took most of the time of a Qt file's compile.
# A target without Qt (the expressions, the plain tests) is left alone.
function(vimrano_qt_pch target)
  if(NOT VIMRANO_PCH)
    return()
  endif()
  set(qt FALSE)
  set(queue ${target})
  set(seen "")
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Qt6::Widgets")
      set(qt TRUE)
      break()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links ilinks)
      if(l AND NOT l MATCHES "NOTFOUND$" AND NOT l MATCHES "^\\$<")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  if(qt)
    # One precompiled header for the whole build: each target's own copy would take a
    # compile of its own and close to 200 MB of disk in a sanitizer build.
    if(NOT TARGET vimranoqtpch)
      add_library(vimranoqtpch OBJECT ${PROJECT_SOURCE_DIR}/cmake/qtpch.cpp)
      target_link_libraries(vimranoqtpch PRIVATE Qt6::Widgets)
      target_precompile_headers(vimranoqtpch PRIVATE
        <string> <vector> <functional> <memory>
        <QString> <QImage> <QPainter> <QWidget> <QApplication> <QMouseEvent> <QKeyEvent> <QTimer>)
    endif()
    target_precompile_headers(${target} REUSE_FROM vimranoqtpch)
  endif()
endfunction()

# vimrano_test_support()
# The files every test program links, compiled once for all of them rather than once per program.
# Object libraries, so that each program gets every object whole: the screens folder is set by a
# static object's constructor, and the sanitizers' defaults replace weak definitions of their
# runtime, which a static library's member would never be pulled in for.
function(vimrano_test_support)
  if(TARGET vimranotestscreens)
    return()
  endif()
  set(support ${PROJECT_SOURCE_DIR}/tests/support)
  add_library(vimranotestscreens OBJECT ${support}/screensenv.cpp)
  target_include_directories(vimranotestscreens PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  vimrano_test_paths(vimranotestscreens VIMRANO_DEFAULT_SCREENS ${PROJECT_BINARY_DIR}/screens)
  # The paths a test names relative to the build or to the sources (vimrano_test_paths), made
  # whole with the two folders: the one file that names them is written here and compiled
  # outside the compiler cache (it differs in every clone; it is a few lines without includes).
  add_library(vimranotestpaths OBJECT ${support}/buildpaths.cpp)
  target_include_directories(vimranotestpaths PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(roots "")
  foreach(root buildroot sourceroot)
    if(root STREQUAL "buildroot")
      set(folder ${PROJECT_BINARY_DIR})
    else()
      set(folder ${PROJECT_SOURCE_DIR})
    endif()
    string(REPLACE "\\" "\\\\" folder "${folder}")
    string(REPLACE "\"" "\\\"" folder "${folder}")
    string(APPEND roots "extern const char ${root}[] = \"${folder}\";\n")
  endforeach()
  set(rootsfile ${PROJECT_BINARY_DIR}/tests/support/buildroots.cpp)
  file(CONFIGURE OUTPUT ${rootsfile} CONTENT
    "// Made by the build (cmake/modules.cmake): the folders of this build and of its sources.\nnamespace vimranotest {\n${roots}}\n" @ONLY)
  add_library(vimranotestroots OBJECT ${rootsfile})
  set_target_properties(vimranotestroots PROPERTIES CXX_COMPILER_LAUNCHER "")
  add_library(vimranotestqtmain OBJECT ${support}/qtmain.cpp)
  target_link_libraries(vimranotestqtmain PRIVATE GTest::gtest Qt6::Widgets)
  add_library(vimranotestsanitize OBJECT ${support}/sanitizeroptions.cpp)
  # The starter of the tests that need a real X server: each run gets a server of its own, so
  # that they can run side by side (tests/support/xserverrun.cpp). Built without the sanitizers:
  # it hands on the test's status and signal as they are, and its path is known before the build.
  add_executable(xserverrun ${support}/xserverrun.cpp)
  set_target_properties(xserverrun PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS ""
                        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/support)
  # It looks at the server for the desktop it starts (a window manager, a compositor, a panel).
  target_link_libraries(xserverrun PRIVATE X11::X11)
endfunction()

# vimrano_test_paths(target NAME file [NAME file]...)
# Each NAME a macro of the target's files for the whole path of a file of the build (a target's
# file, given by the target's name, or a path in the build folder) or of the sources, found at
# run time: the compile names only its path relative to the build folder or to the sources' top
# folder, so that it reads alike in every clone and the compiler cache serves them all
# (tests/support/buildpaths.h; vimrano_unity puts their declarations first in each file). A path
# elsewhere is named as it is.
function(vimrano_test_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name file)
    if(NOT IS_ABSOLUTE "${file}")
      # A target's name (it may be added later in the configure).
      set(path "vimranotest::builtfile(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${file}>,${PROJECT_BINARY_DIR}>\")")
    else()
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${file}" NORMALIZE inbuild)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${file}" NORMALIZE insources)
      if(inbuild)
        file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${file})
        set(path "vimranotest::builtfile(\"${rel}\")")
      elseif(insources)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
        set(path "vimranotest::sourcefile(\"${rel}\")")
      else()
        set(path "\"${file}\"")
      endif()
    endif()
    target_compile_definitions(${target} PRIVATE "${name}=${path}")
  endwhile()
  set_property(GLOBAL APPEND PROPERTY VIMRANO_PATH_TARGETS ${target})
endfunction()

# vimrano_test(name SOURCES ... DEPENDS ... [LABELS ...] [X11] [QTMAIN] [PROCESSES] [HEAVY]
#              [WHOLEPARTS n] [ROWPARTS suite.test=n ...])
# PROCESSES: its tests drive the real programs in processes of their own and the test program
# links none of the program's modules with windows or state of their own: it runs test by test,
# each test alone. Every other test program runs whole, its tests in one process.
# HEAVY: the program is PROCESSES, and each of its tests keeps the program's workers busy (a page of
# large pictures, a long analysis, a fractal over every processor): at most two such tests run at
# once (the resource `heavy` of tests/resources.json), other tests beside them.
# ROWPARTS: the program is PROCESSES, and each test named has its rows split over n runs of its own
# (suite.test.rowsKofN), each with the test's environment and the share of the rows it takes
# (VIMRANO_TEST_ROWSHARE=K-1/N, the K-th, (K+N)-th, ... row: tests/support/rowsapart.h): rows that
# cannot share an X server then still run side by side, each run on a server of its own.
# QTMAIN: the test's main() creates a QApplication first (tests/support/qtmain.cpp).
# WHOLEPARTS: the program's whole run is made of n runs side by side, each of every n-th test
# (see vimrano_test_wholeparts).
# DESKTOPS: the program is X11 and PROCESSES, and runs whole once on each desktop named (openbox,
# xfce, xfcesession, kwin, gnome, mate, lxqt, cinnamon: tests/support/xserverrun.cpp starts it
# once for the run), as the test NAME.DESKTOP with the labels desktops and the desktop's name
# besides x11.
# One GoogleTest executable per module, registered with CTest. Widget and raster tests run
# on Qt's offscreen platform; tests marked X11 carry the label x11 and run on an X server of their own.
function(vimrano_test name)
  cmake_parse_arguments(T "X11;QTMAIN;PROCESSES;HEAVY" "WHOLEPARTS" "SOURCES;DEPENDS;LABELS;ROWPARTS;DESKTOPS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  vimrano_test_support()
  add_executable(${name} ${T_SOURCES})
  if(T_QTMAIN)
    target_link_libraries(${name} PRIVATE ${T_DEPENDS} vimranotestqtmain GTest::gtest Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE ${T_DEPENDS} GTest::gtest GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE vimranotestscreens vimranotestpaths vimranotestroots)
  # The modules the test links, for the shared reset of their state (tests/support/freshstate.h).
  foreach(dep IN LISTS T_DEPENDS)
    if(dep MATCHES "^(expressions|services|controls|board|instruments|boardfiles|mainwindow)$")
      target_compile_definitions(${name} PRIVATE VIMRANO_LINKS_${dep}=1)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(labels ${T_LABELS})
  set(wholelabels whole ${T_LABELS})
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_X11)
    list(APPEND labels x11)
    list(APPEND wholelabels x11)
    set(env "QT_QPA_PLATFORM=xcb")
    # Every run of the program (each test, the whole program, the listing of its tests) goes
    # through the starter, which gives it an X server of its own.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/tests/support/xserverrun)
    add_dependencies(${name} xserverrun)
  endif()
  set(properties ENVIRONMENT "${env}" TIMEOUT 300)
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  if(T_HEAVY)
    # One slot each: what such a test bounds is the window thread's own work by its processor
    # clock, which other tests beside it do not lengthen, and measured whole (its processes' user
    # and system time against its time) one kept a little over one processor busy at most, most
    # about half of one. As two slots each, on two cores they ran one at a time with the other
    # core idle, the longest chain of the run.
    list(APPEND properties RESOURCE_GROUPS heavy:1)
    set(T_PROCESSES TRUE)
  endif()
  # No test carries a fixed cost: CTest orders a parallel run by each test's time in the
  # build's earlier runs, and a build's first run by the times the sources keep
  # (tests/testtimes.txt, laid in by scripts/test), so that the longest start first and none
  # trails at the end. A fixed cost would overrule both.
  if(VIMRANO_SANITIZE)
    # The sanitizers' defaults, compiled into the program so that test discovery and a
    # direct run behave as under CTest (tests/support/sanitizeroptions.cpp).
    target_link_libraries(${name} PRIVATE vimranotestsanitize)
    # A test program starts often (for each test, or each part): linked at a fixed address, its start does not
    # relocate the hundreds of thousands of pointers in the sanitizers' data (a third of a
    # start's time). The checks are the same.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # Precompiled headers are given once all its sources are known (vimrano_test_pch).
  set_property(GLOBAL APPEND PROPERTY VIMRANO_TEST_TARGETS ${name})
  if(T_DESKTOPS)
    if(NOT T_X11)
      message(FATAL_ERROR "${name}: DESKTOPS needs X11")
    endif()
    set(T_PROCESSES TRUE)
  endif()
  if(T_PROCESSES)
    # Its tests drive the real programs in processes of their own and share nothing of the
    # program in its own process (only the wire protocol and the test helpers, no window, hook
    # or setting of ours): each test runs alone, the longest ones side by side.
    foreach(dep IN LISTS T_DEPENDS)
      if(dep MATCHES "^(board|boardfiles|calculators|controls|display|ebookclock|expressions|figures3d|graphers|instruments|keyboard|mainwindow|platform|process|services|statanalyses|statwindow)$")
        message(FATAL_ERROR "${name} links the module ${dep}: its tests share it in one process and run whole")
      endif()
    endforeach()
    if(T_DESKTOPS)
      # A desktop starts once for the whole program: its tests run one after another on it. Its
      # processes (the desktop's compositor drawing in software, the program, the test's own
      # looks at the screen) keep about one processor busy: one slot, beside other tests. Only a
      # few desktops run at once (the resource `desktop`), so that they do not starve each other.
      foreach(desktop IN LISTS T_DESKTOPS)
        set(test ${name}.${desktop})
        add_test(NAME ${test} COMMAND ${name})
        set_tests_properties(${test} PROPERTIES
          ENVIRONMENT "${env};VIMRANO_TEST_DESKTOP=${desktop}" TIMEOUT 1200
          RESOURCE_GROUPS desktop:1
          LABELS "${labels};desktops;${desktop}"
          FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
      endforeach()
      return()
    endif()
    # The tests whose rows are split: left out of the discovered ones, a run for each part.
    set(rowtests "")
    foreach(entry IN LISTS T_ROWPARTS)
      if(NOT entry MATCHES "^([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)=([1-9][0-9]*)$")
        message(FATAL_ERROR "${name}: ROWPARTS ${entry} is not suite.test=n")
      endif()
      set(rowtest ${CMAKE_MATCH_1})
      set(rowparts ${CMAKE_MATCH_2})
      list(APPEND rowtests ${rowtest})
      foreach(part RANGE 1 ${rowparts})
        set(test ${rowtest}.rows${part}of${rowparts})
        add_test(NAME ${test} COMMAND ${name} --gtest_filter=${rowtest})
        # A test that is no longer there runs nothing: that is a failure, not a pass. A row that
        # skips (a user without loop devices, say) ran and says why.
        set_tests_properties(${test} PROPERTIES ${properties}
                             FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
        math(EXPR share "${part} - 1")
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "VIMRANO_TEST_ROWSHARE=${share}/${rowparts}")
      endforeach()
    endforeach()
    list(JOIN rowtests ":" rowtests)
    if(rowtests)
      gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "-${rowtests}"
        PROPERTIES ${properties})
    else()
      gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
    endif()
  elseif(T_WHOLEPARTS GREATER 1)
    # The program's tests run whole, in one process, as they share the program's modules: faults
    # between tests (a hook left behind, a window freed while a later test still reaches it,
    # state one test leaves for the next) show. A long program in parts side by side.
    # Once the folder's file has added all the program's sources.
    # (A deferred call reads its arguments' variables when it runs: their values go in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vimrano_test_wholeparts [[${name}]] [[${T_WHOLEPARTS}]] [[${env}]] [[${wholelabels}]])")
  else()
    vimrano_test_command(command ${name} "${wholelabels}")
    add_test(NAME ${name}.whole COMMAND ${command})
    set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1200
                         LABELS "${wholelabels}")
  endif()
endfunction()

# vimrano_test_command(var name labels): the command of a whole run. The offscreen programs run
# at the priority of every other test (VIMRANO_TEST_NICE 0): the tests of the real programs bound
# the window thread's own work by its processor clock, which a lower priority of the tests beside
# them does not shorten, while a lowered offscreen run beside other busy processes of the machine
# got a tenth of its share and ran into its timeout. An x11 program runs through its X server's
# starter (the target's emulator).
set(VIMRANO_TEST_NICE 0 CACHE STRING "Niceness of the offscreen test programs' whole runs (0: none)")
function(vimrano_test_command var name labels)
  if(labels MATCHES "(^|;)x11(;|$)" OR NOT VIMRANO_TEST_NICE)
    set(${var} ${name} PARENT_SCOPE)
  else()
    set(${var} nice -n ${VIMRANO_TEST_NICE} $<TARGET_FILE:${name}> PARENT_SCOPE)
  endif()
endfunction()

# vimrano_test_wholeparts(name parts env labels)
# A long program's whole run in parts that run side by side, so that it does not set the length
# of the whole suite: part k of n runs the k-th, (k+n)-th, ... test of the program's files in one
# process, the tests read from the TEST lines of its files; the last part runs every test the
# others do not name, so that none is left out (one a macro makes, say).
function(vimrano_test_wholeparts name parts env labels)
  get_target_property(sources ${name} SOURCES)
  get_target_property(folder ${name} SOURCE_DIR)
  set(tests "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${folder}/${source})
    endif()
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "^[ \t]*TEST(_F)?\\([ \t]*[A-Za-z0-9_]+[ \t]*,[ \t]*[A-Za-z0-9_]+[ \t]*\\)")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*TEST(_F)?\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+).*" "\\2.\\3" test "${line}")
      list(APPEND tests ${test})
    endforeach()
  endforeach()
  set(others "")
  foreach(part RANGE 1 ${parts})
    if(part LESS parts)
      set(filter "")
      set(index 0)
      foreach(test IN LISTS tests)
        math(EXPR slot "${index} % ${parts} + 1")
        if(slot EQUAL part)
          string(APPEND filter ":${test}")
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
      if(NOT filter)
        continue()
      endif()
      string(APPEND others "${filter}")
      string(SUBSTRING "${filter}" 1 -1 filter)
    else()
      # Its own share, and every test the other parts do not name.
      set(filter "*")
      if(others)
        string(SUBSTRING "${others}" 1 -1 others)
        set(filter "-${others}")
      endif()
    endif()
    set(test ${name}.whole.${part}of${parts})
    vimrano_test_command(command ${name} "${labels}")
    add_test(NAME ${test} COMMAND ${command} --gtest_filter=${filter})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1200
                         LABELS "${labels}")
  endforeach()
endfunction()

# vimrano_test_pch()
# Called once every test folder was added: a test program of three or more files of its own
# gets the Qt headers precompiled; for one or two files the precompiling costs more than it saves.
# Its files are then compiled a few at a time as one (vimrano_unity).
function(vimrano_test_pch)
  get_property(tests GLOBAL PROPERTY VIMRANO_TEST_TARGETS)
  foreach(t IN LISTS tests)
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources EXCLUDE REGEX "tests/support/")
    list(LENGTH sources count)
    if(count GREATER_EQUAL 3)
      vimrano_qt_pch(${t})
    endif()
    vimrano_unity(${t})
  endforeach()
  # The other targets with path macros (the test support's): their files wrapped one by one.
  get_property(paths GLOBAL PROPERTY VIMRANO_PATH_TARGETS)
  foreach(t IN LISTS paths)
    if(NOT t IN_LIST tests)
      vimrano_unity(${t} 1)
    endif()
  endforeach()
endfunction()

# vimrano_unity(target [size])
# A target's files compiled `size` (VIMRANO_UNITY_BATCH) at a time as one file that includes them: the
# Qt and test framework's headers, the module's headers and the templates they instantiate are
# then compiled once per batch rather than once per file, most of the time of a file's compile.
# An edit recompiles the edited file's whole batch: the batch size weighs a cold build against
# a developer's rebuild (docs/decisions.md).
# The including files name the sources by paths relative to themselves, so that they read alike
# in every clone on the machine and the compiler cache serves them all. Names a file keeps to
# itself (static or in an unnamed namespace) must differ between the files of one target.
set(VIMRANO_UNITY_BATCH 8 CACHE STRING "Files of a test program compiled as one (1: each alone)")
set(VIMRANO_UNITY_LIBRARY_BATCH 8 CACHE STRING "Files of a module's library compiled as one (1: each alone)")
function(vimrano_unity target)
  set(size ${VIMRANO_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  # A target with path macros (vimrano_test_paths): each of its compiled files, batch or single,
  # starts with their declarations, after the precompiled header, which must come first.
  get_property(paths GLOBAL PROPERTY VIMRANO_PATH_TARGETS)
  set(head "")
  if(target IN_LIST paths)
    set(head "#include \"support/buildpaths.h\"\n")
  elseif(size LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  set(own "")
  set(single "")
  set(rest "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${folder}/${source})
    endif()
    if(NOT source MATCHES "\\.cpp$")
      list(APPEND rest ${source})
      continue()
    endif()
    # A file that includes the X11 headers goes alone: their macros (Bool, Status, None...)
    # would break the Qt headers of a file after it. So does a file marked
    # SKIP_UNITY_BUILD_INCLUSION in its folder, and one with definitions or options of its own.
    get_property(alone SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION)
    get_property(defs SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS)
    get_property(opts SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
    if(defs OR opts OR size LESS 2)
      set(alone TRUE)
    endif()
    if(NOT alone)
      file(STRINGS ${source} x11 REGEX "^[ \t]*#[ \t]*include[ \t]*(<X11/|\"support/pingprobe.h\"|\"support/xscreenshot.h\")")
      if(x11)
        set(alone TRUE)
      endif()
    endif()
    if(alone AND head AND NOT defs AND NOT opts)
      list(APPEND single ${source})
    elseif(alone)
      list(APPEND rest ${source})
    else()
      list(APPEND own ${source})
    endif()
  endforeach()
  list(LENGTH own count)
  if(count LESS 2 AND NOT head)
    return()
  endif()
  set(dir ${bin}/CMakeFiles/${target}.dir/unity)
  set(unities "")
  # Batches of even size, the fewest that hold `size` files at most.
  set(batches 0)
  if(count GREATER 0)
    math(EXPR batches "(${count} + ${size} - 1) / ${size}")
  endif()
  foreach(b RANGE 1 ${batches})
    if(b GREATER batches OR b LESS 1)
      break()
    endif()
    set(content "// Made by the build (cmake/modules.cmake): this batch of ${target}'s files compiled as one.\n${head}")
    set(index 0)
    foreach(source IN LISTS own)
      math(EXPR slot "${index} * ${batches} / ${count} + 1")
      if(slot EQUAL b)
        file(RELATIVE_PATH rel ${dir} ${source})
        string(APPEND content "#include \"${rel}\"\n")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    set(unity ${dir}/${target}_${b}.cpp)
    file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
    list(APPEND unities ${unity})
  endforeach()
  foreach(source IN LISTS single)
    file(RELATIVE_PATH rel ${dir} ${source})
    get_filename_component(name ${source} NAME_WE)
    set(unity ${dir}/${target}_${name}.cpp)
    file(CONFIGURE OUTPUT ${unity} CONTENT
      "// Made by the build (cmake/modules.cmake): ${target}'s file with the path macros' declarations.\n${head}#include \"${rel}\"\n" @ONLY)
    list(APPEND unities ${unity})
  endforeach()
  # The batches take the files' place (a test program's whole run parts have read its tests by now).
  set_property(TARGET ${target} PROPERTY SOURCES ${rest} ${unities})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns of a class in an included file whose base is in an unnamed namespace, as a
    # header's class would be defined alike in many files; each of these files is included once.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
