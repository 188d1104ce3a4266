# Windows executable resources: version block, icon group and manifest.
function(velmora_add_windows_resources target)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/velmora.ico)
    # Icon group entries, in this order.
    add_custom_command(OUTPUT ${ico}
        COMMAND velmora-icongen ${CMAKE_SOURCE_DIR}/assets/assets/master-CDJwhBoJ.png ${ico}
                32 16 24 48 64 256
        DEPENDS velmora-icongen ${CMAKE_SOURCE_DIR}/assets/assets/master-CDJwhBoJ.png
        VERBATIM)
    set(VELMORA_ICON_FILE ${ico})
    string(REPLACE "." "," VELMORA_VERSION_COMMAS "${PROJECT_VERSION}.0")
    configure_file(${CMAKE_SOURCE_DIR}/src/app/win/velmora.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/velmora.rc @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/src/app/win/velmora.manifest
                   ${CMAKE_CURRENT_BINARY_DIR}/velmora.manifest COPYONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/velmora.rc
        PROPERTIES OBJECT_DEPENDS "${ico};${CMAKE_CURRENT_BINARY_DIR}/velmora.manifest")
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velmora.rc)
    if(MSVC)
        # The manifest comes from the resource script alone.
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
