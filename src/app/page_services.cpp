/*
 * Answers a page's named requests for desktop functions with a JSON value or an error.
 * PageServices::call maps the name to an operation, checks the grant, parses the arguments, and
 * only then enters the branch that does the work. Window and dialog requests go to ui_; file,
 * path, address and log requests are served here or through platform_. picked_ ties the requests
 * together: the dialog callbacks fill it, and file reads and writes are refused for a path not in
 * it, so a page has to go through a dialog first. Argument failures travel as ArgError and end as
 * an ordinary reply.
 */
#include "app/page_services.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include <gnutls/gnutls.h>

#include "app/app_log.h"
#include "app/args.h"
#include "app/whole_file.h"
#include "imap_service/mime/base64.h"
#include "common/json_doc.h"
#include "common/struct_reader.h"

namespace vo {
namespace {

struct ServiceName {
  std::string_view name;
  std::string_view operation;
};

// check_page_grant finds a grant by the text on the right, and operation_scope cuts the service
// from it: "plugin:opener|open_url" gives "opener". That spelling therefore has to agree with the
// configuration.
constexpr std::array<ServiceName, 12> kServices = {{
    {"window.minimize", "plugin:window|minimize"},
    {"window.toggleMaximize", "plugin:window|toggle_maximize"},
    {"window.startDragging", "plugin:window|start_dragging"},
    {"dialog.open", "plugin:dialog|open"},
    {"dialog.save", "plugin:dialog|save"},
    {"dialog.message", "plugin:dialog|message"},
    {"fs.readFile", "plugin:fs|read_file"},
    {"fs.writeFile", "plugin:fs|write_file"},
    {"path.desktopDir", "plugin:path|resolve_directory"},
    {"path.join", "plugin:path|join"},
    {"opener.open", "plugin:opener|open_url"},
    {"log", "plugin:log|log"},
}};

// Optional keys of the services, read with the command layer's wording.
class ServiceArgs {
 public:
  ServiceArgs(const std::string& service, const JsonNode& args) : args_(service, args), node_(args) {}

  std::string text(const std::string& key) const { return args_.text(key); }
  std::vector<std::string> text_list(const std::string& key) const { return args_.text_list(key); }
  std::string optional_text(const std::string& key) const { return args_.optional_text(key).value_or(""); }

  bool flag(const std::string& key) const {
    const JsonNode* v = find(key);
    if (v == nullptr || v->is_null()) return false;
    try {
      return reader_.boolean(*v);
    } catch (const ReadError& e) {
      // fail has to leave by exception, since no value is returned after it.
      args_.fail(key, e.what());
    }
  }

  int level(const std::string& key) const {
    const JsonNode& v = args_.required(key);
    try {
      return static_cast<int>(reader_.u32(v));
    } catch (const ReadError& e) {
      args_.fail(key, e.what());
    }
  }

  std::vector<FileFilter> filters() const {
    const JsonNode* v = find("filters");
    std::vector<FileFilter> out;
    if (v == nullptr || v->is_null()) return out;
    try {
      if (!v->is_array()) reader_.invalid_type(*v, "a sequence");
      for (const auto& item : v->items) {
        if (!item.is_object()) reader_.invalid_type(item, "a map");
        FileFilter f;
        // Both keys may be missing, which leaves that field empty; a value of the wrong type
        // rejects the whole list.
        if (const JsonNode* n = item.find("name")) f.name = reader_.string(*n);
        if (const JsonNode* e = item.find("extensions")) f.extensions = reader_.string_list(*e);
        out.push_back(std::move(f));
      }
    } catch (const ReadError& e) {
      args_.fail("filters", e.what());
    }
    return out;
  }

 private:
  // Arguments that are not an object hold no keys here, so flag and filters fall back to false and
  // an empty list.
  const JsonNode* find(const std::string& key) const { return node_.is_object() ? node_.find(key) : nullptr; }

  ArgReader args_;
  const JsonNode& node_;
  JsonReader reader_;
};

std::string os_error(const std::string& what, const std::string& path, int err) {
  return "failed to " + what + " " + path + ": " + std::strerror(err);
}

Result<std::string> read_whole(const std::string& path) {
  WholeFile file = read_whole_file(path);
  if (!file.opened) return Error(os_error("open", path, file.error));
  if (file.error != 0) return Error(os_error("read", path, file.error));
  return std::move(file.bytes);
}

Result<void> write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error(os_error("create", path, errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes go out before the state is tested; otherwise a full disk could show up first in
  // the destructor, where the error would be lost.
  out.flush();
  if (!out) return Error(os_error("write", path, errno));
  return success();
}

Result<std::string> base64_decode(const std::string& text) {
  // Empty text is answered without GnuTLS, so that a page can write an empty file.
  if (text.empty()) return std::string();
  gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                    static_cast<unsigned>(text.size())};
  gnutls_datum_t out{nullptr, 0};
  int rc = gnutls_base64_decode2(&in, &out);
  if (rc != 0) return Error(std::string("invalid base64 data: ") + gnutls_strerror(rc));
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return bytes;
}

ojson picked_answer(const std::vector<std::string>& paths, bool multiple) {
  // Null means cancelled. A single path "/a" is answered as "/a", or as ["/a"] when multiple was
  // asked for.
  if (paths.empty()) return ojson(nullptr);
  if (!multiple) return ojson(paths.front());
  return ojson(paths);
}

}  // namespace

std::string_view page_service_operation(std::string_view service) {
  for (const auto& s : kServices)
    if (s.name == service) return s.operation;
  return {};
}

void PageServices::call(const std::string& service, std::string_view args_json, const std::string& window,
                        std::string_view page_url, Reply reply) {
  const std::string_view operation = page_service_operation(service);
  if (operation.empty()) {
    reply(Error("unknown page service " + service));
    return;
  }
  // The grant is checked before parsing, so a refused call gets the same answer whatever its
  // arguments hold.
  if (auto granted = check_page_grant(config_, operation, window, page_url); !granted) {
    reply(granted.error());
    return;
  }
  auto doc = parse_json_document(args_json.empty() ? std::string_view("{}") : args_json);
  if (!doc) {
    reply(Error("invalid args for `" + service + "`: " + doc.error_text()));
    return;
  }
  const JsonNode args = std::move(doc).value();
  try {
    ServiceArgs a(service, args);
    // Each name in kServices needs a branch in this chain; one without it would pass the checks
    // and never get a reply.
    if (service == "window.minimize") {
      ui_.minimize(window);
      reply(ojson(nullptr));
    } else if (service == "window.toggleMaximize") {
      ui_.toggle_maximize(window);
      reply(ojson(nullptr));
    } else if (service == "window.startDragging") {
      ui_.start_dragging(window);
      reply(ojson(nullptr));
    } else if (service == "dialog.open") {
      // o ends with this call although the answer may come later, so the callback carries its own
      // copies of multiple and reply.
      OpenDialogOptions o{a.flag("directory"), a.flag("multiple"), a.filters()};
      ui_.pick_open(window, o, [this, multiple = o.multiple, reply](std::vector<std::string> paths) {
        // Paths are recorded before the reply, so a file request the page makes on hearing it
        // already passes the check. A picked folder covers itself, not the files in it.
        for (const auto& p : paths) picked_.add(p);
        reply(picked_answer(paths, multiple));
      });
    } else if (service == "dialog.save") {
      SaveDialogOptions o{a.optional_text("defaultPath"), a.filters()};
      ui_.pick_save(window, o, [this, reply](std::vector<std::string> paths) {
        for (const auto& p : paths) picked_.add(p);
        reply(picked_answer(paths, false));
      });
    } else if (service == "dialog.message") {
      MessageDialogOptions o{a.text("text"), a.optional_text("title"), a.optional_text("kind")};
      ui_.message(window, o, [reply] { reply(ojson(nullptr)); });
    } else if (service == "fs.readFile") {
      auto path = a.text("path");
      if (auto allowed = picked_.check(path); !allowed) return reply(allowed.error());
      auto bytes = read_whole(path);
      if (!bytes) return reply(bytes.error());
      reply(ojson(base64_encode(*bytes)));
    } else if (service == "fs.writeFile") {
      auto path = a.text("path");
      auto data = a.text("data");
      if (auto allowed = picked_.check(path); !allowed) return reply(allowed.error());
      // Decoding comes before write_whole, which empties the file on opening, so bad base64 leaves
      // the old content in place.
      auto bytes = base64_decode(data);
      if (!bytes) return reply(bytes.error());
      if (auto written = write_whole(path, *bytes); !written) return reply(written.error());
      reply(ojson(nullptr));
    } else if (service == "path.desktopDir") {
      auto dir = platform_.resolve_dir(DirKind::Desktop);
      if (!dir) return reply(Error("the Desktop folder cannot be resolved"));
      reply(ojson(dir->string()));
    } else if (service == "path.join") {
      // An absolute part replaces what came before it: "a", "/b", "c" gives "/b/c".
      std::filesystem::path joined;
      for (const auto& part : a.text_list("parts")) joined /= part;
      reply(ojson(joined.string()));
    } else if (service == "opener.open") {
      auto url = a.text("url");
      // An empty scope refuses every address, since some entry has to match.
      if (auto allowed = check_url_scope(operation_scope(config_, operation), url); !allowed)
        return reply(allowed.error());
      if (auto opened = platform_.open_url(url); !opened) return reply(opened.error());
      reply(ojson(nullptr));
    } else if (service == "log") {
      const int level = a.level("level");
      auto message = a.text("message");
      auto location = a.optional_text("location");
      if (auto written = write_page_log(level, message, location); !written) return reply(written.error());
      reply(ojson(nullptr));
    }
  } catch (const ArgError& e) {
    // The branches read their arguments before they act, so a bad argument is answered with
    // nothing done.
    reply(Error(e.what()));
  }
}

}  // namespace vo
