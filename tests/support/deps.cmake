# HTTP stand-in for the providers' services (http_standin.cpp).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(vo_test_support PUBLIC PkgConfig::HTTPLIB)
# TLS for the scripted IMAP server (loopback.cpp).
pkg_check_modules(VO_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(vo_test_support PUBLIC PkgConfig::VO_TEST_GNUTLS)
# The in-memory store (memory_store.cpp) implements the IMAP service's store interface.
target_link_libraries(vo_test_support PUBLIC vo_imap_service)
