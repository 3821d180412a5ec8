# Precompiled headers for the tests. Each test file includes GoogleTest and some of gtkmm, and
# through them GTK, GLib and the standard library: about 250,000 lines that the compiler would
# otherwise read and check again for each of the 35 test files. Compiled once, they take about a
# third off each test file's compile time.
#
# Only the tests get them. GCC 12 loses the mark that tells it a precompiled header's
# code comes from a system header, and so reports the standard library's own inlined string
# copies as out-of-bounds accesses in the file that uses them (-Warray-bounds,
# -Wstringop-overflow, -Wstringop-overread): false reports that are errors in a build with
# warnings as errors. The tests' targets leave those three warnings off; the program's own code
# is compiled without a precompiled header and keeps them.
#
# The list holds only headers whose content is the same on every supported version (nothing that
# exists from some gtkmm version on). TAVIMOR_PRECOMPILED_HEADERS=OFF builds without it, for
# example to check that every test file includes what it uses.
option(TAVIMOR_PRECOMPILED_HEADERS "Precompile the headers every test uses" ON)

set(tavimor_pch_tests
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <vector>
  <glib.h> <gio/gio.h> <gtk/gtk.h>
  <glibmm/main.h> <gtkmm/box.h> <gtkmm/button.h> <gtkmm/label.h> <gtkmm/window.h>
  <gtest/gtest.h> <gmock/gmock.h>)

# tavimor_precompile(TARGET HEADERS <list>): TARGET compiles the list once and includes it first in
# each of its files.
# tavimor_precompile(TARGET REUSE_FROM OTHER): TARGET uses OTHER's, which must be compiled with
# the same flags.
function(tavimor_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "REUSE_FROM" "HEADERS")
  if(NOT TAVIMOR_PRECOMPILED_HEADERS)
    return()
  endif()
  if(arg_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
