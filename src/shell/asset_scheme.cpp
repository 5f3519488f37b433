/*
 * Answers the web engine's requests for the app's own pages from memory. The scheme is registered
 * first; after that each request is checked for method and host, looked up in the asset table and
 * sent back through a buffer. A request that does not pass ends in a failure code instead of a
 * reply.
 */
#include "shell/asset_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <spdlog/spdlog.h>

namespace vo::shell {

void register_app_scheme(const AppConfiguration& config) {
  QWebEngineUrlScheme scheme(QByteArray::fromStdString(config.page_scheme()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: the pages are a secure context like https pages. CORS: the
  // module script and style sheet are fetched in CORS mode (crossorigin).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // A port of -1 means the URL names none.
  if (url.host().compare(QString::fromStdString(config_.page_host()), Qt::CaseInsensitive) != 0 ||
      url.port() != -1 || !url.userInfo().isEmpty()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The path goes in still percent-encoded; only the log line below shows it decoded.
  auto served = serve_asset(assets_, url.path(QUrl::FullyEncoded).toStdString());
  if (!served) {
    spdlog::error("cannot serve {}: {}", url.path().toStdString(), served.error_text());
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  if (served->key == "/index.html") served->bytes = main_page_document(served->bytes, page_settings_);
  auto* buffer = new QBuffer;
  buffer->setData(QByteArray::fromStdString(served->bytes));
  buffer->open(QIODevice::ReadOnly);
  // The engine reads the buffer after this method returns, so it must live until the job is
  // destroyed.
  connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
  job->reply(QByteArray::fromStdString(served->content_type), buffer);
}

}  // namespace vo::shell
