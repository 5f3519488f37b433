# Included once for each library of this folder (vo_core_library), with
# `name` naming it.
if(name STREQUAL "vo_mime")
  # MIME parsing (mime/mime_parts.cpp); GLib, which GMime brings, for base64.
  pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
  target_link_libraries(vo_mime PUBLIC PkgConfig::GMIME)
  return()
endif()
# IMAP protocol (libetpan) over our own TLS streams (GnuTLS).
# libetpan's pkg-config file carries Debian's no-PIE link specs, so the
# library is found directly.
find_library(VO_LIBETPAN_LIBRARY etpan REQUIRED)
find_path(VO_LIBETPAN_INCLUDE libetpan/libetpan.h REQUIRED)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_include_directories(vo_imap_service SYSTEM PUBLIC ${VO_LIBETPAN_INCLUDE})
target_link_libraries(vo_imap_service PUBLIC ${VO_LIBETPAN_LIBRARY} PkgConfig::GNUTLS)
# HTTP for the token requests and the REST reads (net/http_client.cpp).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vo_imap_service PUBLIC PkgConfig::CURL)
