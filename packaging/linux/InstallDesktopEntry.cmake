# Run by `cmake --install` (and cpack): writes the desktop entry with the program's installed path.
set(velmora_exec "${CMAKE_INSTALL_PREFIX}/${velmora_bindir}/velmora")
# A path an Exec line would need quotes for falls back to the name, found on PATH.
if(NOT velmora_exec MATCHES "^/[A-Za-z0-9/._+-]+$")
    set(velmora_exec velmora)
endif()
string(MD5 velmora_prefix_hash "${CMAKE_INSTALL_PREFIX}")
set(velmora_desktop "${velmora_desktop_work}/${velmora_prefix_hash}/${VELMORA_APP_ID}.desktop")
configure_file("${velmora_desktop_in}" "${velmora_desktop}" @ONLY)
file(INSTALL "${velmora_desktop}"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/${velmora_datadir}/applications")
