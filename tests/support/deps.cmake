# HTTP stand-in for the providers' services (http_standin.cpp).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(vo_test_support PUBLIC PkgConfig::HTTPLIB)
