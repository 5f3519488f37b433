# The Secret Service client (the credential store of the stored jobs) on
# Linux; macOS uses the Security framework instead.
if(APPLE)
  target_link_libraries(vo_schedule_manager PUBLIC "-framework Security" "-framework CoreFoundation")
else()
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(vo_schedule_manager PRIVATE PkgConfig::LIBSECRET)
endif()
