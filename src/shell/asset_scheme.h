// Serves the pages from the embedded asset table under the app's own
// scheme (e.g. vantorel-app://localhost/index.html), so the pages have a
// real, secure origin: local storage, module scripts and the grant check's
// origin test all key on it. Only GET requests for the configured host are
// answered. The main page goes out with the settings the host hands it
// (app/page_host_settings.h), read from the environment when the handler
// is made.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "app/app_config.h"
#include "app/assets.h"
#include "app/page_host_settings.h"

namespace vo::shell {

// Registers the scheme with the web engine. Must run before the
// QApplication exists.
void register_app_scheme(const AppConfiguration& config);

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const AppConfiguration& config, AssetTable assets, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), config_(config), assets_(assets), page_settings_(page_host_settings(config)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AppConfiguration& config_;
  AssetTable assets_;
  PageHostSettings page_settings_;
};

}  // namespace vo::shell
