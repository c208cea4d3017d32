# Test programs: one per library folder, <NAME>_test, built from the
# folder's tests/ files. After each link its GoogleTest tests are listed and
# become ctest tests.
#
#   zuvo_add_test(NAME <name>
#     SOURCES <test files>...
#     LIBS <libraries, a test main among them>...
#     [NAMES <pattern>]
#     [OFFSCREEN] [XVFB] [DBUS] [ENGINE] [APP] [WAITS]
#     [ENVIRONMENT <VAR=value>...] [TIMEOUT <seconds>] [FIXTURES <fixture>...]
#     [COST <seconds>] [DEFINES <NAME=value>...] [DEPENDS <targets>...])
#
# NAMES is how ctest names each test: {suite}.{test} unless given; {file} is
# the test's source file without "_test.cpp". Tests that get the same name
# run as one ctest test (a pattern without {test}: the file's tests together).
# OFFSCREEN runs them on Qt's offscreen platform, XVFB on an X server of their
# own (xvfb-run, 1600x1000); DBUS adds a session bus of their own
# (dbus-run-session), where the accessibility bus starts when first asked
# for and Qt's AT-SPI bridge is on. ENGINE builds zuvo-cli first and hands its path
# in as ZUVO_CLI (a define) and ZUVO_TEST_CLI (the environment); APP does the
# same for ZUVO as ZUVO_BINARY. The timeout, the environment and the fixtures
# are those of the call's tests. COST is about how long each of them runs: a
# parallel ctest starts the costliest first, so that a long test does not
# start late and hold up the end of the run. WAITS labels tests that spend
# most of their time waiting on a clock (real-time playback, a time-out):
# label `waits`, which CI runs beside the others instead of in one of their
# slots (tools/setup.sh).
#
# Calls with the same NAME add their files to the same program, each with its
# own names and test properties; a file may stand in more than one call (its
# tests are then listed once for each).
set(ZUVO_TEST_LISTER ${CMAKE_CURRENT_LIST_DIR}/ZuvoTestList.cmake)

function(zuvo_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "OFFSCREEN;XVFB;DBUS;ENGINE;APP;WAITS" "NAME;NAMES;TIMEOUT;COST"
    "SOURCES;LIBS;ENVIRONMENT;FIXTURES;DEFINES;DEPENDS")
  if(NOT arg_NAME OR NOT arg_SOURCES)
    message(FATAL_ERROR "zuvo_add_test: NAME and SOURCES are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zuvo_add_test(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(program ${arg_NAME}_test)

  if(NOT TARGET ${program})
    add_executable(${program})
    set_property(TARGET ${program} PROPERTY ZUVO_TEST_GROUPS 0)
    # Test programs build their own code for a quick build (-Og): what they
    # test keeps the build's optimisation in its libraries. The engine's
    # tests, references of their own (direct transforms, meters) among
    # them, run in about the same time as at -O3 and build in less than half.
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(folder MATCHES "^engine/")
      zuvo_use_pch(${program} engine_test)
    else()
      zuvo_use_pch(${program} app_test)
    endif()
    target_compile_options(${program} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _zuvo_test_listing [[${program}]])")
  endif()

  set(files)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    get_target_property(known ${program} SOURCES)
    if(NOT path IN_LIST known)
      target_sources(${program} PRIVATE ${path})
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    list(APPEND files ${relative})
  endforeach()
  target_link_libraries(${program} PRIVATE ${arg_LIBS})
  target_compile_definitions(${program} PRIVATE ${arg_DEFINES})
  if(arg_DEPENDS)
    add_dependencies(${program} ${arg_DEPENDS})
  endif()

  set(environment ${arg_ENVIRONMENT})
  set(runner)
  if(arg_OFFSCREEN)
    list(APPEND environment QT_QPA_PLATFORM=offscreen)
  endif()
  if(arg_DBUS)
    list(APPEND environment QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
    set(runner dbus-run-session --)
  endif()
  if(arg_XVFB)
    list(APPEND environment QT_QPA_PLATFORM=xcb)
    list(APPEND runner xvfb-run -a -s "-screen 0 1600x1000x24")
  endif()
  if(arg_ENGINE)
    add_dependencies(${program} zuvo-cli)
    target_compile_definitions(${program} PRIVATE ZUVO_CLI="$<TARGET_FILE:zuvo-cli>")
    list(APPEND environment "ZUVO_TEST_CLI=$<TARGET_FILE:zuvo-cli>")
  endif()
  if(arg_APP)
    add_dependencies(${program} ZUVO)
    target_compile_definitions(${program} PRIVATE ZUVO_BINARY="$<TARGET_FILE:ZUVO>")
  endif()

  # The tests' properties as the lister writes them after each test's name.
  set(properties "")
  if(environment)
    string(APPEND properties " ENVIRONMENT [=[${environment}]=]")
  endif()
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  if(arg_FIXTURES)
    string(APPEND properties " FIXTURES_REQUIRED [=[${arg_FIXTURES}]=]")
  endif()
  if(arg_COST)
    string(APPEND properties " COST ${arg_COST}")
  endif()
  if(arg_WAITS)
    string(APPEND properties " LABELS waits")
  endif()
  if(NOT arg_NAMES)
    set(arg_NAMES "{suite}.{test}")
  endif()

  get_target_property(count ${program} ZUVO_TEST_GROUPS)
  math(EXPR count "${count} + 1")
  set_target_properties(${program} PROPERTIES
    ZUVO_TEST_GROUPS ${count}
    ZUVO_TEST_GROUP_${count}
      "set(group${count}_files [==[${files}]==])\nset(group${count}_names [==[${arg_NAMES}]==])\nset(group${count}_runner [==[${runner}]==])\nset(group${count}_properties [==[${properties}]==])\n")
endfunction()

# At the end of the folder's CMakeLists.txt: what the lister needs to know
# about the program, and the listing after each link.
function(_zuvo_test_listing program)
  get_target_property(count ${program} ZUVO_TEST_GROUPS)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${program})
  set(config "set(program [==[$<TARGET_FILE:${program}>]==])\n")
  string(APPEND config "set(source_dir [==[${PROJECT_SOURCE_DIR}]==])\n")
  string(APPEND config "set(build_dir [==[${CMAKE_BINARY_DIR}]==])\n")
  string(APPEND config "set(working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n")
  string(APPEND config "set(tests_file [==[${base}_tests.cmake]==])\n")
  string(APPEND config "set(groups ${count})\n")
  foreach(n RANGE 1 ${count})
    get_target_property(group ${program} ZUVO_TEST_GROUP_${n})
    string(APPEND config "${group}")
  endforeach()
  file(GENERATE OUTPUT ${base}_listing.cmake CONTENT "${config}")
  # A changed call changes the command, so the program is listed again.
  string(MD5 digest "${config}")
  add_custom_command(TARGET ${program} POST_BUILD
    BYPRODUCTS ${base}_tests.cmake
    COMMAND ${CMAKE_COMMAND} -D CONFIG=${base}_listing.cmake -D DIGEST=${digest} -P ${ZUVO_TEST_LISTER}
    VERBATIM)
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
