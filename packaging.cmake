# A Debian package through CPack (scripts/package builds it).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvane")
set(CPACK_PACKAGE_VENDOR "The Kelvane developers")
set(CPACK_PACKAGE_CONTACT "The Kelvane developers <packages@kelvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look after Linux servers over SSH")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvane keeps a list of Linux servers and connects to them over SSH, through
the SSH agent or a key file, with host keys checked against known_hosts. For
the selected server it shows its Docker containers and WireGuard tunnels and
manages them with the server's own tools under sudo.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvane.example")
# Libraries from what the program links; what it needs at run time and the
# linker cannot see, as Recommends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The secret store is reached through libsecret, which the keychain library
# loads at run time, and the event history through Qt SQL's SQLite driver, a
# plugin: shlibdeps sees neither.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, openssh-client")
include(CPack)
