# MIME parsing (mime_parts.cpp).
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(vo_imap_service PUBLIC PkgConfig::GMIME)
