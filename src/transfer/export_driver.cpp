/*
 * Holds one export's conversation with the converter process. The calling thread writes the init
 * line, waits for the ready answer, lets the engine push items through the channel and ends with
 * the done line. A relay task, started only after the handshake because the event stream takes one
 * reader at a time, reads everything the converter says from then on. The two sides meet in
 * SidecarEnd, which carries the first complaint and the exit status, and SavedCount, from which
 * the history learns what is confirmed.
 */
#include "transfer/export_driver.h"

#include <algorithm>
#include <thread>

#include "common/json_text.h"
#include "imap_service/mime/base64.h"
#include "transfer/imap_export.h"

namespace vo {
namespace fs = std::filesystem;

namespace {

// The object test covers lines that are not JSON too: parse_line turns those into a discarded
// value, which ends here as no status.
std::optional<std::string> status_of(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  auto s = line.find("status");
  if (s == line.end() || !s->is_string()) return std::nullopt;
  return s->get<std::string>();
}

std::optional<std::string> message_of(const nlohmann::json& line) {
  auto m = line.find("message");
  if (m == line.end() || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// Exceptions stay off because the relay parses on a thread of its own, where an uncaught throw
// would end the whole application.
nlohmann::json parse_line(const std::string& text) {
  return nlohmann::json::parse(valid_utf8(text), nullptr, /*allow_exceptions=*/false);
}

std::string unexpected_end(const ChildTermination& t) {
  return "Sidecar process terminated unexpectedly with status: " + show_termination(t);
}

void emit_error(EventSink* sink, const std::string& text) {
  if (sink != nullptr) sink->emit(kExportErrorEvent, ojson(text));
}

}  // namespace

Result<fs::path> locate_converter(const std::optional<fs::path>& executable_dir,
                                  const std::optional<fs::path>& resource_dir) {
  if (executable_dir && !executable_dir->empty()) {
    fs::path beside = *executable_dir / kConverterFileName;
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link here is still chosen and fails
    // at the start. With the error_code form a directory that cannot be read counts as holding
    // nothing instead of throwing.
    if (fs::exists(fs::symlink_status(beside, ec))) return beside;
  }
  if (!resource_dir || resource_dir->empty())
    return Error("Failed to resolve binary: the application's resource directory could not be resolved");
  return *resource_dir / kConverterFileName;
}

std::string init_line(const std::string& format, const std::string& output_path, const FilterSettings& options) {
  ojson o;
  o["action"] = "init";
  o["combineIntoSingleFile"] = options.combine_into_single_file;
  o["folderName"] = kExportFolderName;
  o["format"] = format;
  o["namingConvention"] = options.naming_convention;
  o["outputPath"] = output_path;
  o["splitPstMbox"] = options.split_pst_mbox;
  o["splitSizeBytes"] = options.split_size_bytes;
  return json_text(o) + "\n";
}

// For the item "Hi", folder "INBOX" and delimiter '/', the line is
// {"action":"convert","delimiter":"/","emlBase64":"SGk=","folder":"INBOX"} plus the newline.
std::string convert_line(std::string_view item, const std::string& folder, std::optional<char> delimiter) {
  // Built by hand, with the message encoded straight into the line: the
  // base64 text, the largest part by far, exists only once. The base64
  // alphabet needs no escaping. Keys in ascending order, as in every line.
  std::string head = R"({"action":"convert",)";
  if (delimiter) head += R"("delimiter":)" + json_text(ojson(std::string(1, *delimiter))) + ",";
  head += R"("emlBase64":")";
  constexpr std::string_view kMiddle = R"(","folder":)";
  std::string folder_json = json_text(ojson(folder));
  std::string line;
  // The 2 stands for the closing brace and the newline. Growing the string midway would hold two
  // copies of a large message for a moment.
  line.reserve(head.size() + base64_size(item.size()) + kMiddle.size() + folder_json.size() + 2);  // one allocation
  line += head;
  append_base64(line, item);
  line += kMiddle;
  line += folder_json;
  line += "}\n";
  return line;
}

Result<void> SidecarChannel::write_line(std::string_view line, const GiveUp& give_up) {
  // Held for the whole write, so lines from different threads cannot mix in the pipe, and close()
  // waits until a running write returns.
  std::lock_guard lock(mutex_);
  if (!input_) return Error("the converter's input is closed");
  return input_->write_all(line, give_up);
}

void SidecarChannel::close() {
  std::lock_guard lock(mutex_);
  input_.reset();
}

Result<void> await_sidecar_ready(ChildEvents& events, std::chrono::milliseconds limit) {
  // One deadline serves the whole handshake, so chatter does not renew it: with a limit of 60 s
  // and an unrelated line after 20 s, the next wait is at most 40 s.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    auto event = events.next(left);
    if (!event) {
      // The end of the stream without a word counts as ready: the writes
      // that follow report whatever is wrong.
      if (events.ended()) return success();
      return Error("Sidecar did not report ready in time");
    }
    switch (event->kind) {
      case ChildEvent::Kind::Output: {
        auto line = parse_line(event->text);
        auto status = status_of(line);
        if (status == "ready") return success();
        if (status == "error") return Error(message_of(line).value_or("Unknown binary error"));
        break;
      }
      // Even exit code 0 is a failure here, since no ready line came before it.
      case ChildEvent::Kind::Terminated:
        return Error("Sidecar terminated early with status: " + show_optional(event->termination.code));
      case ChildEvent::Kind::ErrorOutput:
      case ChildEvent::Kind::ReadError:
        break;
    }
  }
}

void SidecarEnd::set(std::optional<ChildTermination> termination, std::string why) {
  {
    std::lock_guard lock(mutex_);
    // The first report stands; a later call must not change what a waiter may already have been
    // given.
    if (set_) return;
    set_ = true;
    termination_ = termination;
    why_ = std::move(why);
  }
  cv_.notify_all();
}

// The relay calls this before set(), both from its one thread, so a driver woken by set() finds
// the complaint in place.
void SidecarEnd::complain(const std::string& message) {
  std::lock_guard lock(mutex_);
  if (!complaint_) complaint_ = message;
}

std::optional<std::string> SidecarEnd::complaint() {
  std::lock_guard lock(mutex_);
  return complaint_;
}

std::optional<std::pair<std::optional<ChildTermination>, std::string>> SidecarEnd::wait(
    const GiveUp& give_up) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!set_) {
    cv_.wait_for(lock, std::chrono::milliseconds(500));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Runs with the mutex held, so `give_up` must not call back into this object. An end that has
    // arrived wins over giving up. The time counts from the start of this wait, not from the stop.
    if (!set_ && give_up && give_up(waited)) return std::nullopt;
  }
  return std::make_pair(termination_, why_);
}

void SavedCount::saw(std::uint64_t count) {
  std::uint64_t now = count_.load();
  // A failed exchange reloads `now`, so the loop ends once the stored count is as large. With 7
  // stored, 5 changes nothing and 9 is stored.
  while (count > now && !count_.compare_exchange_weak(now, count)) {
  }
}

void relay_sidecar_output(std::shared_ptr<ChildEvents> events, EventSink* sink, std::shared_ptr<SidecarEnd> end,
                          std::shared_ptr<SavedCount> saved) {
  std::optional<ChildTermination> termination;
  std::string why = "the converter's output ended without an exit status";
  while (auto event = events->next()) {
    switch (event->kind) {
      case ChildEvent::Kind::Output: {
        auto line = parse_line(event->text);
        auto status = status_of(line);
        if (status == "error") {
          auto message = message_of(line);
          emit_error(sink, message.value_or("Unknown error"));
          // Only the converter's own words are kept; the fallback text goes to the page alone,
          // leaving the driver to choose its own.
          if (message && end) end->complain(*message);
        }
        if (status == "warning") emit_error(sink, "Warning: " + message_of(line).value_or("Warning message"));
        if (status == "saved" && saved) {
          auto count = line.find("count");
          if (count != line.end() && count->is_number_unsigned()) saved->saw(count->get<std::uint64_t>());
        }
        break;
      }
      case ChildEvent::Kind::ErrorOutput: {
        std::string text = valid_utf8(event->text);
        // Case-sensitive, anywhere in the line; stderr lines with none of these spellings are
        // dropped.
        if (text.find("error") != std::string::npos || text.find("Fatal") != std::string::npos ||
            text.find("Exception") != std::string::npos)
          emit_error(sink, text);
        break;
      }
      case ChildEvent::Kind::ReadError:
        emit_error(sink, event->text);
        why = event->text;
        break;
      case ChildEvent::Kind::Terminated:
        termination = event->termination;
        // A signal leaves `code` absent, which also compares unequal to 0, so that death is
        // reported too.
        if (event->termination.code != 0) emit_error(sink, unexpected_end(event->termination));
        break;
    }
  }
  // Comes after the last event, so a waiter woken by it sees the final complaint and saved count.
  if (end) end->set(termination, why);
}

GiveUp give_up_when_stopped(const MigrationManager& control, std::chrono::milliseconds grace) {
  // Keeps a reference to `control`, which must outlive the returned function. Both conditions are
  // needed: a running job waits however long the stall, and a stop 10 s into one with a grace of
  // 30 s still leaves the converter 20 s.
  return [&control, grace](std::chrono::milliseconds stalled) {
    return control.get() == MigrationControl::Stopped && stalled >= grace;
  };
}

Result<void> send_item_to_sidecar(SidecarChannel& channel, ProgressManager& progress, EventSink* events,
                                  const MigrationManager& control, std::chrono::milliseconds grace,
                                  std::uint32_t current, std::uint32_t total, const ItemFolder& folder,
                                  std::optional<std::string> item) {
  if (item) {
    std::string line = convert_line(*item, folder.name, folder.delimiter);
    item.reset();  // the message is not needed once encoded
    auto written = channel.write_line(line, give_up_when_stopped(control, grace));
    if (!written) return Error("Failed to write to binary: " + written.error_text());
  }
  // Progress means the line is in the pipe, not that the item is saved; the history goes by
  // SavedCount.
  progress.report(current, total, folder.name, events);
  return success();
}

namespace {

// Everything after the converter has started. The converter's input is
// closed on every way out (the channel's end of scope).
Result<void> converse(ExportEnvironment& env, const ExportRequest& request,
                      const std::shared_ptr<MigrationManager>& control,
                      const std::shared_ptr<ProgressManager>& progress, StartedChild child) {
  GiveUp stopped = give_up_when_stopped(*control, env.stop_grace);
  SidecarChannel channel(std::move(child.input));

  // The settings go first: the converter checks them before it says it is
  // ready, so a refusal ends the export before the account is signed in.
  auto init = channel.write_line(init_line(request.format, request.output_path, request.options), stopped);
  request.account.prepare_trust();  // while the converter prepares the output
  auto ready = await_sidecar_ready(*child.events, env.ready_limit);
  if (!ready) return Error("Sidecar failed to start: " + ready.error_text());
  // Tested after the handshake, since a converter that refuses and exits can also break this
  // write, and its own reason tells more.
  if (!init) return Error("Failed to init binary: " + init.error_text());

  auto end = std::make_shared<SidecarEnd>();
  auto saved = std::make_shared<SavedCount>();
  std::shared_ptr<ChildEvents> events(std::move(child.events));
  EventSink* sink = env.events;
  TaskSpawner spawn = env.spawn_task ? env.spawn_task : [](std::function<void()> task) {
    std::thread(std::move(task)).detach();
  };
  // Captured by value, because the relay can outlive this call when a stop gives up on the
  // converter; a reference to a local would dangle.
  spawn([events, sink, end, saved] { relay_sidecar_output(events, sink, end, saved); });

  // After a failure the converter's input is closed: it puts into place
  // what it has, and its word on that reaches the history before the
  // failure is answered. A line that could not be written means the
  // converter has gone, usually after saying why: its own text tells the
  // user more than the pipe's.
  const auto after_failure = [&](Error failure, bool converter_gone) -> Error {
    channel.close();
    const auto limit = env.failure_grace;
    (void)end->wait([&control, limit](std::chrono::milliseconds waited) {
      // No grace after a stop: the export has already failed.
      return waited >= limit || control->get() == MigrationControl::Stopped;
    });
    // A failure of the source side is answered as it is, even when the converter has complained.
    if (auto complaint = end->complaint(); complaint && converter_gone) return Error(*complaint);
    return failure;
  };

  StateManager state(env.state_dir);
  SyncRecorder history(&state, request.options, SyncRecorder::SyncDates::AtSuccessfulEnd,
                       [saved] { return saved->get(); });
  // Whatever way the export ends, the history keeps what the converter
  // confirmed; only a successful end confirms everything.
  bool succeeded = false;
  // Declared after `history` and `succeeded`, so it is destroyed before them. A return value is
  // computed first, so after_failure has finished waiting for the last saved count when finish()
  // runs.
  struct Finish {
    SyncRecorder& history;
    const bool& succeeded;
    ~Finish() { history.finish(succeeded); }
  } finish{history, succeeded};

  bool lost = false;
  ItemSink deliver = [&](std::uint32_t current, std::uint32_t total, const ItemFolder& folder,
                         std::optional<std::string> item) {
    auto sent = send_item_to_sidecar(channel, *progress, env.events, *control, env.stop_grace, current, total,
                                     folder, std::move(item));
    // The engine's error alone does not tell a broken pipe from a source failure; this flag does.
    if (!sent) lost = true;
    return sent;
  };
  ExportEngine engine = env.engine ? env.engine : ExportEngine(export_emails);
  auto exported = engine(request.account, request.folders, request.options, *control, &history, deliver);
  if (!exported) return after_failure(exported.error(), lost);

  auto done = channel.write_line(kDoneLine, stopped);
  if (!done) return after_failure(Error("Failed to write to binary: " + done.error_text()), true);
  channel.close();

  // The files are only complete once the converter has finished them.
  auto ended = end->wait(stopped);
  // `stopped` answers true only for a stopped job, so no other cause leads here.
  if (!ended) return Error("Export stopped before the converter finished writing its files");
  const auto& [termination, why] = *ended;
  if (!termination) return Error(why);
  if (termination->code != 0) return Error(end->complaint().value_or(unexpected_end(*termination)));
  succeeded = true;
  return success();
}

}  // namespace

Result<void> internal_run_export(ExportEnvironment& env, ExportRequest request,
                                 std::shared_ptr<MigrationManager> control,
                                 std::shared_ptr<ProgressManager> progress) {
  auto converter = locate_converter(env.executable_dir, env.resource_dir);
  if (!converter) return Error(converter.error_text());
  auto child = start_child(valid_utf8(converter->string()));
  if (!child) return Error("Failed to spawn binary: " + child.error_text());
  // The parameters of this function keep the job's control alive until converse returns, as its
  // callbacks hold plain references to it.
  return converse(env, request, control, progress, std::move(child).value());
}

}  // namespace vo
