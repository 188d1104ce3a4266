# Windows-only sources of the shell: ShellExecuteExW for opening URLs and the registry for the
# URL scheme. src/CMakeLists.txt includes this on WIN32 (the library's glob leaves src/shell/win out).
target_sources(velmora_shell PRIVATE
    ${CMAKE_SOURCE_DIR}/src/shell/win/urllauncher_win.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/win/schemeregistration_win.cpp)
target_link_libraries(velmora_shell PUBLIC shell32 ole32 advapi32)
