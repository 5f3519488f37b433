// The test Dovecot (tests/support/dovecot.h) as a process of its own, for the
// end-to-end tests written in JavaScript.
//
//   vo-e2e-dovecot [--tls-port N] [--plain-port N] [--cert-name NAME]...
//                  [--user NAME:PASSWORD[:TOKEN]]...
//
// Prints one JSON line once Dovecot answers: {"ca": the test CA's PEM file,
// "plain": port, "tls": port}. Then reads one JSON request per line on
// standard input and answers one JSON line each, {"ok": true, ...} or
// {"ok": false, "error": text}:
//
//   {"op": "create", "mailbox": "Work", "user": "ann@yahoo.com"}
//   {"op": "append", "mailbox": "INBOX", "message": "From: ...", "user": ...,
//    "flags": ["\\Seen"], "date": "17-Jul-2024 10:00:00 +0000"}
//   {"op": "append_all", "mailbox": "INBOX", "messages": ["From: ...", ...], "user": ...}
//   {"op": "add_user", "name": ..., "password": ..., "token": ...}
//   {"op": "mailboxes", "user": ...}                    -> "mailboxes": [...]
//   {"op": "messages", "mailbox": ..., "user": ...}     -> "messages": [{uid, flags, date, raw}]
//   {"op": "log"}                                       -> "log": Dovecot's log
//
// The end of standard input stops Dovecot and ends the tool.
#include <iostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dovecot.h"

namespace {

using nlohmann::json;
using vo::test::Dovecot;
using vo::test::DovecotOptions;
using vo::test::DovecotUser;

DovecotUser parse_user(const std::string& text) {
  const auto first = text.find(':');
  if (first == std::string::npos) throw std::runtime_error("--user wants NAME:PASSWORD[:TOKEN], got " + text);
  DovecotUser user{text.substr(0, first), text.substr(first + 1), std::nullopt};
  if (const auto second = user.password.find(':'); second != std::string::npos) {
    user.token = user.password.substr(second + 1);
    user.password.resize(second);
  }
  return user;
}

DovecotOptions parse_args(int argc, char** argv) {
  DovecotOptions options;
  options.users.clear();
  options.cert_names.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::runtime_error(arg + " wants a value");
    const std::string value = argv[++i];
    if (arg == "--tls-port") options.tls_port = static_cast<std::uint16_t>(std::stoul(value));
    else if (arg == "--plain-port") options.plain_port = static_cast<std::uint16_t>(std::stoul(value));
    else if (arg == "--cert-name") options.cert_names.push_back(value);
    else if (arg == "--user") options.users.push_back(parse_user(value));
    else throw std::runtime_error("unknown argument " + arg);
  }
  if (options.cert_names.empty()) options.cert_names = {"localhost", "127.0.0.1"};
  if (options.users.empty()) options.users = {{"alice", "secret", "alice-token"}};
  return options;
}

json answer(Dovecot& dovecot, const json& request) {
  const std::string op = request.at("op");
  const std::string user = request.value("user", std::string("alice"));
  if (op == "create") {
    dovecot.create_mailbox(request.at("mailbox"), user);
    return {{"ok", true}};
  }
  if (op == "append") {
    dovecot.append(request.at("mailbox"), request.at("message"), request.value("flags", std::vector<std::string>{}),
                   request.value("date", std::string()), user);
    return {{"ok", true}};
  }
  if (op == "append_all") {
    dovecot.append_all(request.at("mailbox"), request.at("messages").get<std::vector<std::string>>(), user);
    return {{"ok", true}};
  }
  if (op == "add_user") {
    DovecotUser added{request.at("name"), request.at("password"), std::nullopt};
    if (request.contains("token") && request["token"].is_string()) added.token = request["token"].get<std::string>();
    dovecot.add_user(added);
    return {{"ok", true}};
  }
  if (op == "mailboxes") return {{"ok", true}, {"mailboxes", dovecot.mailboxes(user)}};
  if (op == "messages") {
    json list = json::array();
    for (const auto& m : dovecot.messages(request.at("mailbox"), user))
      list.push_back({{"uid", m.uid}, {"flags", m.flags}, {"date", m.internal_date}, {"raw", m.raw}});
    return {{"ok", true}, {"messages", list}};
  }
  if (op == "log") return {{"ok", true}, {"log", dovecot.log()}};
  throw std::runtime_error("unknown op " + op);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Dovecot dovecot(parse_args(argc, argv));
    std::cout << json{{"ca", Dovecot::ca_file()}, {"plain", dovecot.plain_port()}, {"tls", dovecot.tls_port()}}.dump()
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      json reply;
      try {
        reply = answer(dovecot, json::parse(line));
      } catch (const std::exception& e) {
        reply = {{"ok", false}, {"error", e.what()}};
      }
      std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vo-e2e-dovecot: " << e.what() << std::endl;
    return 1;
  }
}
