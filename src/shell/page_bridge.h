// The page's way into the host: one object per window, registered on that
// window's QWebChannel as "vantorel".
//
//   invoke(requestId, command, argsJson)  an application command
//   service(requestId, name, argsJson)    a page service (grant-checked)
//   reply(requestId, ok, payload)         the one answer to either: the
//                                         answer's JSON text, or the host's
//                                         error text unchanged
//   event(name, payloadJson)              host events, to every window
//
// Lives on the main thread. Commands that run as tasks answer from their
// own thread; the answer is carried over to the main thread before the
// signal goes out.
#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "app/dispatcher.h"
#include "app/page_services.h"

class QWebEnginePage;

namespace vo::shell {

class PageBridge : public QObject {
  Q_OBJECT
 public:
  PageBridge(std::string window, QWebEnginePage* page, Dispatcher& dispatcher, PageServices& services,
             QObject* parent = nullptr)
      : QObject(parent), window_(std::move(window)), page_(page), dispatcher_(dispatcher), services_(services) {}

  // QObject::event stays reachable next to the signal of the same name.
  using QObject::event;

  // Sends a host event to this window's page (main thread).
  void send_event(const QString& name, const QString& payload_json) { Q_EMIT event(name, payload_json); }

 public Q_SLOTS:
  void invoke(const QString& requestId, const QString& command, const QString& argsJson);
  void service(const QString& requestId, const QString& name, const QString& argsJson);

 Q_SIGNALS:
  void reply(const QString& requestId, bool ok, const QString& payload);
  void event(const QString& name, const QString& payloadJson);

 private:
  void answer(const QString& request_id, const Result<ojson>& result);

  std::string window_;
  QWebEnginePage* page_;
  Dispatcher& dispatcher_;
  PageServices& services_;
};

}  // namespace vo::shell
