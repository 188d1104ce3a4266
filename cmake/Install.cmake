# Installation into the standard places under the prefix (program, desktop entry, hicolor icons,
# AppStream file) and the Debian package made from it with `cpack -G DEB`.
include(GNUInstallDirs)

set(VELMORA_SCREENSHOT_URL "https://${VELMORA_SITE_NAME}/screenshots" CACHE STRING
    "Where the screenshots named in the AppStream file (packaging/screenshots/) are published")
set(VELMORA_RELEASE_DATE "2026-12-15")
set(velmora_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(velmora_mascot_png ${CMAKE_SOURCE_DIR}/assets/assets/master-CDJwhBoJ.png)
set(velmora_mascot_svg ${CMAKE_SOURCE_DIR}/art/master.svg)

# Icons in the hicolor theme, made from the mascot at build time.
set(velmora_icon_sizes 16 24 32 48 64 128 256 512)
set(velmora_icon_dir ${CMAKE_BINARY_DIR}/packaging/hicolor)
set(velmora_icons "")
foreach(size IN LISTS velmora_icon_sizes)
    list(APPEND velmora_icons ${velmora_icon_dir}/${size}x${size}/apps/${VELMORA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${velmora_icons}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:velmora-icongen>
            --hicolor ${velmora_mascot_png} ${velmora_icon_dir} ${VELMORA_APP_ID}
            ${velmora_icon_sizes}
    DEPENDS velmora-icongen ${velmora_mascot_png}
    COMMENT "Making the hicolor icons"
    VERBATIM)
add_custom_target(velmora-icons ALL DEPENDS ${velmora_icons})

# AppStream: one screenshot per file under packaging/screenshots/, captioned in captions.txt.
file(STRINGS ${velmora_packaging}/screenshots/captions.txt velmora_captions)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${velmora_packaging}/screenshots/captions.txt)
set(velmora_screenshots "")
set(velmora_screenshot_type "default")
foreach(line IN LISTS velmora_captions)
    if(line MATCHES "^([a-z0-9-]+\\.png) (.+)$")
        if(NOT EXISTS ${velmora_packaging}/screenshots/${CMAKE_MATCH_1})
            message(FATAL_ERROR "packaging/screenshots/captions.txt names a missing ${CMAKE_MATCH_1}")
        endif()
        string(APPEND velmora_screenshots
            "    <screenshot type=\"${velmora_screenshot_type}\">\n"
            "      <caption>${CMAKE_MATCH_2}</caption>\n"
            "      <image type=\"source\" width=\"800\" height=\"600\">"
            "${VELMORA_SCREENSHOT_URL}/${CMAKE_MATCH_1}</image>\n"
            "    </screenshot>\n")
        set(velmora_screenshot_type "extra")
    endif()
endforeach()
set(velmora_metainfo ${CMAKE_BINARY_DIR}/packaging/${VELMORA_APP_ID}.metainfo.xml)
configure_file(${velmora_packaging}/linux/app.metainfo.xml.in ${velmora_metainfo} @ONLY)

# The program links only system libraries; Qt's project defaults would add $ORIGIN run paths.
set_target_properties(velmora-app PROPERTIES INSTALL_RPATH "")
install(TARGETS velmora-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
foreach(size IN LISTS velmora_icon_sizes)
    install(FILES ${velmora_icon_dir}/${size}x${size}/apps/${VELMORA_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT Runtime)
endforeach()
install(FILES ${velmora_mascot_svg}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${VELMORA_APP_ID}.svg COMPONENT Runtime)
install(FILES ${velmora_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
# The desktop entry names the program where this installation puts it, known only at install time
# (cpack installs under its own prefix).
install(CODE "set(velmora_desktop_in \"${velmora_packaging}/linux/app.desktop.in\")
set(velmora_desktop_work \"${CMAKE_BINARY_DIR}/packaging/desktop\")
set(VELMORA_APP_ID \"${VELMORA_APP_ID}\")
set(velmora_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(velmora_datadir \"${CMAKE_INSTALL_DATADIR}\")" COMPONENT Runtime)
install(SCRIPT ${velmora_packaging}/linux/InstallDesktopEntry.cmake COMPONENT Runtime)

# The Debian package: only the Runtime component (the scheme tool stays out, since the package's
# desktop entry is the registration).
# cpack installs what is built and builds nothing else (scripts/package builds what it needs first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora <support@${VELMORA_SITE_NAME}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Chat with an AI assistant and hand tasks to your assistants")
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop client of ${VELMORA_SITE_NAME}: chat with a general AI assistant, hand tasks to \
your workforce of assistants, talk to one assistant, edit the assistants you made, and see your \
plan.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Velmora;Runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VELMORA_SITE_NAME}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded at run time, so no library check finds them: the QML modules the views import (the file
# dialog's own, where no native one is offered, among them) and the SVG image plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-window, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, \
qml6-module-qtqml-workerscript, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, \
libqt6svg6")
# A secret service keeps the session; xdg-open opens the browser; the emoji font draws one marker.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring, xdg-utils, fonts-noto-color-emoji")
include(CPack)
