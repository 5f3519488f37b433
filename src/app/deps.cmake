# Embedded assets are brotli-compressed (assets.cpp). GnuTLS, whose base64
# the page's file services use (page_services.cpp), comes with
# vo_imap_service.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(vo_app PUBLIC PkgConfig::BROTLIDEC)
