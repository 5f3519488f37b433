#include "transfer/graph_export.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "imap_service/providers/graph_mail.h"
#include "imap_service/providers/json_fields.h"
#include "imap_service/providers/virtual_folders.h"
#include "transfer/flow_limits.h"
#include "transfer/hand_off.h"

namespace vo {
namespace {

using namespace std::chrono;

// Graph answers at most this many rows per page; the export reads page
// after page until one comes back shorter.
constexpr std::uint32_t kPageSize = 1000;
// Busy answers (429, 503) are tried again this often before they count.
constexpr int kBusyRetries = 4;
constexpr seconds kLongestWait{120};

// Retry-After (RFC 9110 10.2.3): seconds, or an HTTP date.
seconds wait_for(const HttpResponse& r, int attempt) {
  seconds wait{1 << attempt};
  if (r.retry_after) {
    const std::string& v = *r.retry_after;
    if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos) {
      wait = seconds{std::stoll(v.substr(0, 9))};
    } else {
      std::tm tm{};
      if (strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm) != nullptr) {
        auto at = system_clock::from_time_t(timegm(&tm));
        wait = duration_cast<seconds>(at - system_clock::now());
      }
    }
  }
  return std::clamp(wait, seconds{0}, kLongestWait);
}

class GraphExport {
 public:
  GraphExport(const ImapClient& account, MigrationManager& control, const ItemSink& deliver)
      : account_(account), control_(control), deliver_(deliver) {}

  Result<void> run(const std::vector<std::string>& requested) {
    std::vector<std::string> folders = requested;
    if (folders.empty()) {
      auto listed = all_folders();
      if (!listed) return listed.error();
      folders = std::move(listed).value();
    }
    std::vector<std::pair<std::string, std::string>> work;
    for (const auto& folder : folders) {
      auto ids = is_virtual_folder(folder) ? virtual_ids(folder) : message_ids(folder);
      if (!ids && stopped_) return success();
      if (!ids) return ids.error();
      for (auto& id : *ids) work.emplace_back(folder, std::move(id));
    }

    JobCounters counters;
    counters.total = static_cast<std::uint32_t>(work.size());
    // The fetching side GETs the items one after the other on a thread of
    // its own while this one delivers the one before, so Graph's answer
    // time and the writing overlap.
    HandOffSlot<Fetched> slot(flow::kHandOffDepth);
    ProducerThread<Fetched> fetcher(slot, [this] { control_.wake(); }, [&] { fetch_items(work, slot); });
    for (;;) {
      Fetched f = slot.take();
      switch (f.kind) {
        case Fetched::Kind::End:
        case Fetched::Kind::Stopped: return success();
        case Fetched::Kind::Failed: return Error(f.error);
        case Fetched::Kind::Item: break;
      }
      if (check_pause_stop(control_) == ControlCheck::Stop) return success();
      std::uint32_t current = counters.delivered();
      if (auto r = deliver_(current, counters.total, f.folder, std::move(f.item)); !r) return r;
    }
  }

 private:
  // What the fetching side hands over, in the order of the work list.
  struct Fetched {
    enum class Kind { Item, Stopped, Failed, End };
    Kind kind = Kind::End;
    std::string folder;
    std::string item;
    std::string error;
  };

  void fetch_items(const std::vector<std::pair<std::string, std::string>>& work, HandOffSlot<Fetched>& slot) {
    const Fetched stop{Fetched::Kind::Stopped, {}, {}, {}};
    for (const auto& [folder, id] : work) {
      if (!producer_may_go_on(control_, slot, stop)) return;
      auto item = is_virtual_folder(folder) ? virtual_item(folder, id) : message_mime(id);
      if (!item) {
        slot.put(stopped_ ? stop : Fetched{Fetched::Kind::Failed, {}, {}, item.error_text()});
        return;
      }
      if (!slot.put({Fetched::Kind::Item, folder, std::move(item).value(), {}})) return;
    }
    slot.put({Fetched::Kind::End, {}, {}, {}});
  }

  // One GET with a token of its own, tried again while Graph says it is
  // busy. Any other answer outside 200-299 is an error.
  Result<HttpResponse> get(const UrlBuilder& url) {
    auto target = url.url();
    if (!target) return target.error();
    for (int attempt = 0;; ++attempt) {
      auto response = graph_get(account_, url);
      if (!response) return response.error();
      if (response->success()) return response;
      bool busy = response->status == 429 || response->status == 503;
      if (!busy || attempt == kBusyRetries) return http_status_error(*response);
      if (!pause_for(wait_for(*response, attempt))) return http_status_error(*response);
    }
  }

  // Sleeps in short steps; false when the job was stopped meanwhile (the
  // export then ends as stopped, not as failed).
  bool pause_for(seconds wait) {
    auto until = steady_clock::now() + wait;
    while (steady_clock::now() < until) {
      if (control_.get() == MigrationControl::Stopped) {
        stopped_ = true;
        return false;
      }
      std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(200), until - steady_clock::now()));
    }
    return true;
  }

  // Reads the "value" rows of a listing page by page ($skip, $top) and
  // collects the "id" of each.
  Result<std::vector<std::string>> page_ids(const std::function<UrlBuilder(std::uint32_t skip)>& page) {
    std::vector<std::string> ids;
    for (std::uint32_t skip = 0;; skip += kPageSize) {
      auto response = get(page(skip));
      if (!response) return response.error();
      auto body = response->json();
      if (!body) return body.error();
      const ojson* rows = json_array(*body, "value");
      std::size_t count = rows != nullptr ? rows->size() : 0;
      if (rows != nullptr)
        for (const ojson& row : *rows) ids.push_back(json_string(row, {"id"}).value_or(""));
      if (count < kPageSize) return ids;
    }
  }

  Result<std::vector<std::string>> all_folders() {
    auto folders = page_ids([this](std::uint32_t skip) {
      auto url = graph_folders_url(account_);
      graph_page(url, skip, kPageSize);
      return url;
    });
    if (!folders) return folders;
    std::vector<std::string> out = {"virtual_calendar", "virtual_contacts", "virtual_tasks", "virtual_journals"};
    out.insert(out.end(), folders->begin(), folders->end());
    return out;
  }

  Result<std::vector<std::string>> message_ids(const std::string& folder) {
    return page_ids([this, &folder](std::uint32_t skip) {
      auto url = graph_messages_url(account_, folder, "id");
      graph_page(url, skip, kPageSize);
      return url;
    });
  }

  Result<std::string> message_mime(const std::string& id) {
    auto response = get(graph_message_mime_url(account_, id));
    if (!response) return response.error();
    return std::move(response->body);
  }

  Result<std::vector<std::string>> virtual_ids(const std::string& folder) {
    auto rows = fetch_virtual_previews(account_, folder);
    if (!rows) return rows.error();
    std::vector<std::string> ids;
    for (auto& row : *rows) ids.push_back(std::move(row.id));
    return ids;
  }

  Result<std::string> virtual_item(const std::string& folder, const std::string& id) {
    auto details = fetch_virtual_details(account_, folder, id);
    if (!details) return details.error();
    return wrap_virtual_as_email("Exported Item", details->body_text.value_or(""), "item.txt", folder);
  }

  const ImapClient& account_;
  MigrationManager& control_;
  const ItemSink& deliver_;
  // Set by a wait that a stop cut short, on either side's thread.
  std::atomic<bool> stopped_ = false;
};

}  // namespace

Result<void> export_emails_via_graph(const ImapClient& account, const std::vector<std::string>& folders,
                                     const FilterSettings&, MigrationManager& control, const ItemSink& deliver) {
  return GraphExport(account, control, deliver).run(folders);
}

}  // namespace vo
