# Lists the GoogleTest tests of one test program and writes them as ctest
# tests, named by the zuvo_add_test call whose files hold them (see
# ZuvoTest.cmake). Run after each link:
#   cmake -D CONFIG=<program>_listing.cmake -P ZuvoTestList.cmake
# Names follow gtest_discover_tests: a parameterised test's index gives way to
# its printed value, a typed test carries its type in angle brackets and
# DISABLED_ is left out of the name.
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

set(json ${tests_file}.json)
file(REMOVE ${json})
execute_process(
  COMMAND ${program} --gtest_list_tests --gtest_output=json:${json}
  WORKING_DIRECTORY ${working_dir}
  TIMEOUT 60
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${json})
  message(FATAL_ERROR "Listing the tests of ${program} failed (${status}):\n${output}")
endif()
file(READ ${json} listing)
file(REMOVE ${json})

# The groups' files, each with the stem {file} stands for.
foreach(g RANGE 1 ${groups})
  foreach(file IN LISTS group${g}_files)
    list(APPEND known_files ${file})
  endforeach()
endforeach()

# Every test: its ctest name in each group that holds its file, and the
# filter that selects it.
set(names)
string(JSON suite_count LENGTH "${listing}" testsuites)
math(EXPR last_suite "${suite_count} - 1")
if(suite_count EQUAL 0)
  message(FATAL_ERROR "${program} holds no tests")
endif()
foreach(s RANGE ${last_suite})
  string(JSON suite_json GET "${listing}" testsuites ${s})
  string(JSON suite GET "${suite_json}" name)
  string(JSON test_count LENGTH "${suite_json}" testsuite)
  math(EXPR last_test "${test_count} - 1")
  foreach(t RANGE ${last_test})
    string(JSON test_json GET "${suite_json}" testsuite ${t})
    string(JSON test GET "${test_json}" name)
    string(JSON file GET "${test_json}" file)
    string(JSON value_param ERROR_VARIABLE value_missing GET "${test_json}" value_param)
    string(JSON type_param ERROR_VARIABLE type_missing GET "${test_json}" type_param)

    # The file as the group lists it: relative to the source folder.
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${build_dir})
    file(RELATIVE_PATH file ${source_dir} ${file})
    if(NOT file IN_LIST known_files)
      message(FATAL_ERROR "${program}: the test ${suite}.${test} is in ${file}, which no zuvo_add_test call of the program names")
    endif()
    get_filename_component(stem ${file} NAME)
    string(REGEX REPLACE "(_test)?\\.[^.]*$" "" stem "${stem}")

    set(pretty_suite "${suite}")
    set(pretty_test "${test}")
    if(type_missing STREQUAL "NOTFOUND") # a typed test
      string(REGEX REPLACE "/.*" "" pretty_suite "${suite}")
    endif()
    if(value_missing STREQUAL "NOTFOUND") # a parameterised test
      string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}  # GetParam() = ${value_param}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
    string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
    if(type_missing STREQUAL "NOTFOUND") # a typed test
      string(APPEND pretty_test "<${type_param}>")
    endif()
    set(disabled FALSE)
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      set(disabled TRUE)
    endif()

    foreach(g RANGE 1 ${groups})
      if(NOT file IN_LIST group${g}_files)
        continue()
      endif()
      string(REPLACE "{file}" "${stem}" name "${group${g}_names}")
      string(REPLACE "{suite}" "${pretty_suite}" name "${name}")
      string(REPLACE "{test}" "${pretty_test}" name "${name}")
      string(MD5 key "${name}")
      if(NOT DEFINED name_${key})
        set(name_${key} "${name}")
        set(group_${key} ${g})
        set(filters_${key})
        set(disabled_${key} ${disabled})
        list(APPEND names ${key})
      elseif(NOT group_${key} EQUAL g)
        message(FATAL_ERROR "${program}: two zuvo_add_test calls both name a test ${name}")
      endif()
      list(APPEND filters_${key} "${suite}.${test}")
    endforeach()
  endforeach()
endforeach()

# One ctest test per name; one that stands for several tests runs them in one
# process, as a single test would, without the skip rule.
set(script "")
foreach(key IN LISTS names)
  set(name "${name_${key}}")
  if(name MATCHES "]===]")
    message(FATAL_ERROR "${program}: cannot name a test ${name}")
  endif()
  list(JOIN filters_${key} ":" filter)
  set(g ${group_${key}})
  set(runner "")
  foreach(word IN LISTS group${g}_runner)
    string(APPEND runner " [===[${word}]===]")
  endforeach()
  list(LENGTH filters_${key} many)
  if(many EQUAL 1)
    string(APPEND script
      "add_test([===[${name}]===]${runner} [===[${program}]===] [===[--gtest_filter=${filter}]===] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([===[${name}]===] PROPERTIES WORKING_DIRECTORY [===[${working_dir}]===]"
      " SKIP_REGULAR_EXPRESSION [===[\\[  SKIPPED \\]]===]${group${g}_properties})\n")
    if(disabled_${key})
      string(APPEND script "set_tests_properties([===[${name}]===] PROPERTIES DISABLED TRUE)\n")
    endif()
  else()
    string(APPEND script
      "add_test([===[${name}]===]${runner} [===[${program}]===] [===[--gtest_filter=${filter}]===])\n"
      "set_tests_properties([===[${name}]===] PROPERTIES WORKING_DIRECTORY [===[${working_dir}]===]${group${g}_properties})\n")
  endif()
endforeach()

# Written whole and then moved, so that ctest never reads half a list.
file(WRITE ${tests_file}.new "${script}")
file(RENAME ${tests_file}.new ${tests_file})
