# Precompiled headers. Most files include the same large headers: the
# standard library, Qt, QCoro, the JSON library and, in tests, GoogleTest.
# Each set below is compiled once, by a small library of its own, and every
# target of its kind reuses it:
#
#   zuvo_use_pch(<target> engine|engine_test|app|app_test)
#
# zuvo_add_test does this for test programs. GCC uses a precompiled header
# only where the macros it was made with are defined too and -fPIC agrees,
# so each set is made with the fewest flags: its include folders, NDEBUG and,
# for Qt, QT_NO_DEBUG and -fPIC. It warns (-Winvalid-pch) where a file cannot
# use it. Configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build every
# file on its own includes. The fuzzing build (clang, sanitizers) has none.

set(ZUVO_PCH_STD
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstring> <filesystem> <functional>
  <limits> <map> <memory> <mutex> <numbers> <optional> <set> <span> <string> <string_view> <utility>
  <variant> <vector>)
set(ZUVO_PCH_QT
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QList> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QColor> <QFont> <QImage> <QKeyEvent> <QMouseEvent> <QPainter> <QPainterPath>
  <QApplication> <QHBoxLayout> <QLabel> <QVBoxLayout> <QWidget>
  <qcoro/qcorotask.h> <nlohmann/json.hpp>)
set(ZUVO_PCH_TEST
  <gtest/gtest.h> <QProcess> <QTemporaryDir>)

set(ZUVO_PCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
if(ZUVO_BUILD_FUZZ)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

function(_zuvo_pch_set name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PIC" "" "FROM;DEFINES;HEADERS")
  add_library(${name} STATIC ${ZUVO_PCH_SOURCE})
  foreach(target IN LISTS arg_FROM)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${arg_PIC} UNITY_BUILD OFF)
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

# The set's include folders come along, so that a file that cannot use the
# precompiled header still compiles (slowly, with the warning).
function(zuvo_use_pch target kind)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM zuvo_pch_${kind})
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:zuvo_pch_${kind},INCLUDE_DIRECTORIES>)
    # Qt's moc output, compiled in a file of its own in the targets that
    # declare a meta-object (cmake/ZuvoMoc.cmake), takes the header too: it
    # reads the same Qt headers, and with it compiles in half the time.
  endif()
endfunction()

# The targets defined in `dir` and the folders below it.
function(zuvo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zuvo_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every library and program defined in `dir` and the folders below it that
# has no precompiled header yet and does not set DISABLE_PRECOMPILE_HEADERS.
function(zuvo_use_pch_below dir kind)
  zuvo_targets_below(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" AND NOT disabled AND NOT reused AND NOT own)
      zuvo_use_pch(${target} ${kind})
    endif()
  endforeach()
endfunction()

if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
  return()
endif()
_zuvo_pch_set(zuvo_pch_engine HEADERS ${ZUVO_PCH_STD})
if(ZUVO_BUILD_TESTS)
  _zuvo_pch_set(zuvo_pch_engine_test FROM GTest::gtest
    DEFINES GTEST_HAS_PTHREAD=1
    HEADERS ${ZUVO_PCH_STD} <random> <fstream> <gtest/gtest.h>)
endif()
if(ZUVO_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
  find_package(QCoro6 REQUIRED COMPONENTS Core)
  find_package(nlohmann_json 3 REQUIRED)
  set(qt_sets Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Platform QCoro6::Core nlohmann_json::nlohmann_json)
  set(qt_defines $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
  _zuvo_pch_set(zuvo_pch_app PIC FROM ${qt_sets} DEFINES ${qt_defines}
    HEADERS ${ZUVO_PCH_STD} ${ZUVO_PCH_QT})
  if(ZUVO_BUILD_TESTS)
    _zuvo_pch_set(zuvo_pch_app_test PIC FROM ${qt_sets} GTest::gtest DEFINES ${qt_defines} GTEST_HAS_PTHREAD=1
      HEADERS ${ZUVO_PCH_STD} ${ZUVO_PCH_QT} ${ZUVO_PCH_TEST})
  endif()
endif()
