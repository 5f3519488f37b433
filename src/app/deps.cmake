# Embedded assets are brotli-compressed (assets.cpp); the page's file
# services encode with GnuTLS's base64 (page_services.cpp).
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(VO_APP_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(vo_app PUBLIC PkgConfig::BROTLIDEC PkgConfig::VO_APP_GNUTLS)
