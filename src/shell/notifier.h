// Desktop notifications (of the scheduled runs). On Linux they go to the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus); on macOS the user-notification center would take this
// place. Fire and forget: a desktop without the service shows nothing and
// the caller is not told. Any thread.
#pragma once

#include <string>

namespace vo::shell {

void desktop_notify(const std::string& app_name, const std::string& title, const std::string& body);

}  // namespace vo::shell
