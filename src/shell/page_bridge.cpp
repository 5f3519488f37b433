/*
 * Passes calls from a page to the dispatcher or the page services and carries their results back
 * as signals. The request id travels in each callback, so answers may come back in another order
 * than the calls.
 */
#include "shell/page_bridge.h"

#include <QThread>
#include <QWebEnginePage>

namespace vo::shell {

void PageBridge::answer(const QString& request_id, const Result<ojson>& result) {
  const bool ok = result.ok();
  const QString payload = QString::fromStdString(ok ? json_text(result.value()) : result.error_text());
  if (QThread::currentThread() == thread()) {
    Q_EMIT reply(request_id, ok, payload);
    return;
  }
  // The lambda holds copies of the id and the text, because `result` may be gone when it runs.
  QMetaObject::invokeMethod(
      this, [this, request_id, ok, payload] { Q_EMIT reply(request_id, ok, payload); }, Qt::QueuedConnection);
}

void PageBridge::invoke(const QString& requestId, const QString& command, const QString& argsJson) {
  // Windows and their bridges live as long as the process, so a task's
  // late answer always finds its bridge.
  dispatcher_.dispatch_text(command.toStdString(), argsJson.toStdString(), window_,
                            [this, requestId](Result<ojson> result) { answer(requestId, result); });
}

// The page's URL is read at the time of the call, so the service sees where the page is now.
void PageBridge::service(const QString& requestId, const QString& name, const QString& argsJson) {
  services_.call(name.toStdString(), argsJson.toStdString(), window_,
                 page_->url().toString(QUrl::FullyEncoded).toStdString(),
                 [this, requestId](Result<ojson> result) { answer(requestId, result); });
}

}  // namespace vo::shell
