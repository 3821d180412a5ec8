# The Windows build's settings. Windows 10 is the oldest it runs on (WebView2's oldest, and the
# per-monitor DPI awareness the window declares); text is UTF-16 at the system's calls and UTF-8
# everywhere else.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
                        NTDDI_VERSION=0x0A000006)
# MinGW's C++ runtime, GCC's and the POSIX threads library are linked in: the program and its tests
# run without MinGW's DLLs beside them.
if(MINGW)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
# GCC 12 reports std::string's own inlined copies as overlapping (-Wrestrict, GCC bug 105329): a
# false report that is an error in a build with warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
