# A Debian package of what `cmake --install` lays out (cpack --config <build>/CPackConfig.cmake).
# The stand-in services stay out: they are a development aid that fakes the maker's servers.
set(PARLENDO_PACKAGE_MAINTAINER "Parlendo maintainers <parlendo@tessaro.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "parlendo")
set(CPACK_PACKAGE_VENDOR "Tessaro")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop dictation: press Alt+Space, speak, and the text is pasted")
set(CPACK_PACKAGE_DESCRIPTION
    "Parlendo lives in the tray. Alt+Space starts a dictation and Alt+Space again stops it; the \
audio is transcribed and polished by a dictation server into plain text, an e-mail, notes, a \
formal text or a social post, and the result is pasted into the application that had the \
keyboard (or left on the clipboard). Every dictation is kept in a searchable clip history.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM "SHA256")

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARLENDO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${PARLENDO_BUILD_NUMBER}")
# The shared libraries the program links come from dpkg-shlibdeps; what it only opens by path or
# by family name is listed: the look's fonts and symbolic icons, and xdg-open for browser sign-in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-inter-variable, fonts-comfortaa, fonts-ebgaramond, adwaita-icon-theme, xdg-utils")
# A Secret Service keeps the sign-in and device tokens (a private file otherwise); the ALSA plugin
# reaches the PulseAudio or PipeWire microphone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, libasound2-plugins")

include(CPack)
