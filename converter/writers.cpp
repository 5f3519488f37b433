#include "writers.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <system_error>

#include "formats.h"
#include "message_info.h"
#include "output_files.h"
#include "renderers.h"

namespace orrivel {
namespace fs = std::filesystem;
using vo::Result;

namespace {

Result<fs::path> make_output_dir(const std::string& output_path) {
  if (output_path.empty()) return Error("No output folder was given");
  std::error_code ec;
  fs::create_directories(output_path, ec);
  if (ec) return Error("Cannot create the output folder " + output_path + ": " + ec.message());
  return fs::path(output_path);
}

// One file per message.
class PerMessageWriter : public Writer {
 public:
  PerMessageWriter(const ExportSettings& s, fs::path root, std::string ext)
      : settings_(s), dirs_(std::move(root)), ext_(std::move(ext)) {}

  Result<void> add(const SourceFolder& folder, const std::string& raw) override {
    auto dir = dirs_.dir_for(folder_path(folder.name, folder.delimiter));
    if (!dir) return Error(dir.error_text());
    const std::string& f = settings_.format;
    MessageInfo m = read_message(raw, f == "eml" || f == "emlx" ? ReadDepth::Headers : ReadDepth::Parts);
    auto file = files_.create(*dir, message_name(m, settings_.naming), ext_);
    if (!file) return Error(file.error_text());
    // An eml file is the message as it came, written without a copy.
    if (auto w = f == "eml" ? file->write(raw) : file->write(render(m, folder.name, raw)); !w) return w;
    return file->close();
  }
  Result<void> finish() override { return vo::success(); }

 private:
  std::string render(const MessageInfo& m, const std::string& folder, const std::string& raw) const {
    const std::string& f = settings_.format;
    if (f == "emlx") return render_emlx(raw);
    if (f == "html") return render_html_document(m, folder);
    if (f == "txt") return render_text(m, folder);
    return render_json(m, folder) + "\n";
  }

  ExportSettings settings_;
  FolderDirs dirs_;
  std::string ext_;
  UniqueFiles files_;
};

// Every message in one document (html, txt, json).
class CombinedWriter : public Writer {
 public:
  CombinedWriter(const ExportSettings& s, OutFile file) : settings_(s), file_(std::move(file)) {}

  static Result<std::unique_ptr<Writer>> open(const ExportSettings& s, const fs::path& root, const std::string& ext) {
    auto file = create_unique_file(root, safe_component(s.folder_name, "Migration_Export"), ext);
    if (!file) return Error(file.error_text());
    auto w = std::make_unique<CombinedWriter>(s, std::move(file).value());
    std::string start = s.format == "html" ? html_document_start(s.folder_name) : s.format == "json" ? "[" : "";
    if (auto r = w->file_.write(start); !r) return Error(r.error_text());
    return std::unique_ptr<Writer>(std::move(w));
  }

  Result<void> add(const SourceFolder& source, const std::string& raw) override {
    MessageInfo m = read_message(raw, ReadDepth::Parts);
    const std::string& folder = source.name;
    std::string piece;
    const std::string& f = settings_.format;
    if (f == "html") piece = render_html_fragment(m, folder);
    if (f == "txt") piece = (count_ > 0 ? "\n" + std::string(72, '=') + "\n\n" : "") + render_text(m, folder);
    if (f == "json") piece = (count_ > 0 ? ",\n" : "\n") + render_json(m, folder);
    if (auto r = file_.write(piece); !r) return r;
    ++count_;
    return vo::success();
  }

  Result<void> finish() override {
    const std::string& f = settings_.format;
    std::string end = f == "html" ? html_document_end() : f == "json" ? "\n]\n" : "";
    if (auto r = file_.write(end); !r) return r;
    if (auto r = file_.close(); !r) return r;
    count_ = 0;
    return vo::success();
  }

  std::size_t unsaved() const override { return count_; }

 private:
  ExportSettings settings_;
  OutFile file_;
  std::size_t count_ = 0;
};

// Where the file of one source folder goes: a directory and a name stem,
// and the file itself when the placement made it already (empty) for the
// messages to be appended to.
struct Place {
  fs::path dir;
  std::string stem;
  std::optional<fs::path> file;
};
using Placer = std::function<Result<Place>(const SourceFolder&)>;

// One file per source folder, or one for all (mbox, csv, Thunderbird).
// Only one file is open at a time; a folder that comes back after another
// one is appended to its own file again.
class PerFolderWriter : public Writer {
 public:
  PerFolderWriter(const ExportSettings& s, std::string ext, bool split, Placer place)
      : settings_(s), ext_(std::move(ext)), split_(split), place_(std::move(place)) {}

  Result<void> add(const SourceFolder& folder, const std::string& raw) override {
    // The mbox entry needs the sender and the date; the csv row also the
    // attachment names.
    MessageInfo m = read_message(raw, settings_.format == "csv" ? ReadDepth::Parts : ReadDepth::Headers);
    std::string entry =
        settings_.format == "csv" ? render_csv_row(m, folder.name, raw.size()) : render_mbox_entry(m, raw);
    if (auto r = select(folder, entry.size()); !r) return r;
    if (auto r = current_.write(entry); !r) return r;
    if (!current_placed_) ++unsaved_;
    return vo::success();
  }

  Result<void> finish() override { return close_current(); }

  std::size_t unsaved() const override { return unsaved_; }

 private:
  struct Target {
    fs::path dir;
    std::string stem;
    int part = 1;
    fs::path path;
  };

  // Puts the file being written in place; its messages are then saved. A
  // new file whose first message could not be written is dropped: it would
  // hold nothing but a header.
  Result<void> close_current() {
    if (!current_.is_open()) return vo::success();
    if (!current_placed_ && unsaved_ == 0) {
      current_.discard();
      return vo::success();
    }
    auto target = targets_.find(current_key_);
    if (auto r = current_.close(); !r) return r;
    if (target != targets_.end()) target->second.path = current_.path();
    unsaved_ = 0;
    return vo::success();
  }

  Result<void> select(const SourceFolder& folder, std::size_t next_size) {
    const std::string key = settings_.combine ? std::string() : folder.name;
    bool same = current_.is_open() && key == current_key_;
    if (same && !needs_new_part(next_size)) return vo::success();
    if (auto r = close_current(); !r) return r;
    current_key_ = key;
    auto found = targets_.find(key);
    if (found == targets_.end()) {
      auto place = place_(folder);
      if (!place) return Error(place.error_text());
      found = targets_.emplace(key, Target{place->dir, place->stem, 1, {}}).first;
      if (!place->file) return open_new(found->second);
      found->second.path = *place->file;
    } else if (same) {  // the part is full
      ++found->second.part;
      return open_new(found->second);
    }
    // A folder that comes back: its file is in place already, so what is
    // appended is saved as it is written.
    auto again = reopen_for_append(found->second.path);
    if (!again) return Error(again.error_text());
    current_ = std::move(again).value();
    current_placed_ = true;
    if (needs_new_part(next_size)) {
      ++found->second.part;
      if (auto r = close_current(); !r) return r;
      return open_new(found->second);
    }
    // A file the placement made is still empty: a table starts with its header.
    if (current_.size() == 0 && settings_.format == "csv") return current_.write(csv_header());
    return vo::success();
  }

  bool needs_new_part(std::size_t next_size) const {
    std::uint64_t size = current_.size();
    return split_ && settings_.split_size > 0 && size > 0 && size + next_size > settings_.split_size;
  }

  Result<void> open_new(Target& t) {
    std::string stem = t.part == 1 ? t.stem : t.stem + "_part" + std::to_string(t.part);
    auto file = files_.create(t.dir, stem, ext_);
    if (!file) return Error(file.error_text());
    current_ = std::move(file).value();
    current_placed_ = false;
    if (settings_.format == "csv") return current_.write(csv_header());
    return vo::success();
  }

  ExportSettings settings_;
  std::string ext_;
  bool split_;
  Placer place_;
  std::map<std::string, Target> targets_;
  UniqueFiles files_;
  std::string current_key_;
  OutFile current_;
  bool current_placed_ = false;  // a reopened file, already under its name
  std::size_t unsaved_ = 0;      // messages in current_ while it is not in place
};

// mbox and csv: a file per source folder, in directories for its parent
// levels; or one file for all.
Placer folder_files(const ExportSettings& s, const fs::path& root) {
  auto dirs = std::make_shared<FolderDirs>(root);
  return [s, root, dirs](const SourceFolder& folder) -> Result<Place> {
    if (s.combine) return Place{root, safe_component(s.folder_name, "Folder"), std::nullopt};
    FolderPath path = folder_path(folder.name, folder.delimiter);
    auto dir = dirs->dir_for(path, path.keys.size() - 1);
    if (!dir) return Error(dir.error_text());
    return Place{*dir, safe_component(path.names.back(), "Folder"), std::nullopt};
  };
}

// Thunderbird's local folders: folder Y inside folder X is the mailbox file
// "X.sbd/Y", and X needs a mailbox file of its own beside "X.sbd" (made
// empty here when X itself is not exported). Every mailbox file of a
// source folder is made by this run; a parent left by an earlier export is
// used as a parent only.
class ThunderbirdTree {
 public:
  explicit ThunderbirdTree(fs::path root) : root_(std::move(root)) {}

  Result<Place> place(const SourceFolder& folder) {
    FolderPath path = folder_path(folder.name, folder.delimiter);
    fs::path dir = root_;
    for (std::size_t level = 0; level + 1 < path.keys.size(); ++level) {
      auto sbd = children_of(path, level, dir);
      if (!sbd) return Error(sbd.error_text());
      dir = *sbd;
    }
    const std::string stem = safe_component(path.names.back(), "Folder");
    auto known = nodes_.find(path.keys.back());
    if (known != nodes_.end() && known->second.placeholder) {
      known->second.placeholder = false;  // the parent made earlier gets its own mail
      return Place{dir, stem, known->second.file};
    }
    auto made = make_empty(dir, stem);
    if (!made) return Error(made.error_text());
    if (known == nodes_.end()) nodes_.emplace(path.keys.back(), Node{*made, false, {}});
    return Place{dir, stem, *made};
  }

 private:
  struct Node {
    fs::path file;
    bool placeholder = false;  // made empty by this run as a parent only
    fs::path children;         // its ".sbd" directory, once made
  };

  static Result<fs::path> make_empty(const fs::path& dir, const std::string& stem) {
    auto created = create_unique_file(dir, stem, "");
    if (!created) return Error(created.error_text());
    if (auto r = created->close(); !r) return Error(r.error_text());
    return created->path();
  }

  // The ".sbd" directory of level `level` of `path`, whose mailbox file
  // sits in `dir`.
  Result<fs::path> children_of(const FolderPath& path, std::size_t level, const fs::path& dir) {
    auto node = nodes_.find(path.keys[level]);
    if (node == nodes_.end()) {
      const std::string stem = safe_component(path.names[level], "Folder");
      std::error_code ec;
      Node made;
      if (fs::is_regular_file(fs::symlink_status(dir / stem, ec))) {
        made.file = dir / stem;  // a mailbox of an earlier export
      } else {
        auto file = make_empty(dir, stem);
        if (!file) return Error(file.error_text());
        made.file = *file;
        made.placeholder = true;
      }
      node = nodes_.emplace(path.keys[level], std::move(made)).first;
    }
    if (node->second.children.empty()) {
      auto sbd = ensure_subdir(node->second.file.parent_path(), node->second.file.filename().string() + ".sbd");
      if (!sbd) return sbd;
      node->second.children = *sbd;
    }
    return node->second.children;
  }

  fs::path root_;
  std::map<std::string, Node> nodes_;  // by the level's source key
};

Result<std::unique_ptr<Writer>> thunderbird_writer(const ExportSettings& s, const fs::path& local_folders) {
  // Thunderbird shows "X.sbd/Y" as folder Y inside folder X; X needs a
  // (here empty) mailbox file of its own beside the directory.
  std::string parent = safe_component(s.folder_name, "Migration_Export");
  fs::path parent_file = local_folders / parent;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(parent_file, ec))) {
    auto created = create_unique_file(local_folders, parent, "");
    if (!created) return Error(created.error_text());
    if (auto r = created->close(); !r) return Error(r.error_text());
  }
  auto sbd = ensure_subdir(local_folders, parent + ".sbd");
  if (!sbd) return Error(sbd.error_text());
  ExportSettings per_folder = s;
  per_folder.combine = false;
  auto tree = std::make_shared<ThunderbirdTree>(*sbd);
  return std::unique_ptr<Writer>(std::make_unique<PerFolderWriter>(
      per_folder, "", false, [tree](const SourceFolder& folder) { return tree->place(folder); }));
}

}  // namespace

std::string message_name(const MessageInfo& m, const std::string& naming) {
  std::string subject = m.subject.empty() ? "No Subject" : m.subject;
  std::string day = day_of(m);
  std::string name = subject;
  if (naming == "Subject_Date") name = subject + "_" + day;
  if (naming == "From_Subject_Date") name = (m.from_name.empty() ? "Unknown" : m.from_name) + "_" + subject + "_" + day;
  if (naming == "Date_Subject") name = day + "_" + subject;
  return safe_component(name, "message");
}

Result<std::unique_ptr<Writer>> make_writer(const ExportSettings& s) {
  const std::string& f = s.format;
  if (kOtherFormats.count(f) != 0) return Error("This converter does not write the format " + f);
  if (kWrittenFormats.count(f) == 0) return Error("Unknown export format: " + f);

  auto out = make_output_dir(s.output_path);
  if (!out) return Error(out.error_text());
  if (f == "thunderbird") return thunderbird_writer(s, *out);

  auto root = ensure_subdir(*out, safe_component(s.folder_name, "Migration_Export"));
  if (!root) return Error(root.error_text());
  if (f == "mbox")
    return std::unique_ptr<Writer>(std::make_unique<PerFolderWriter>(s, ".mbox", s.split, folder_files(s, *root)));
  if (f == "csv")
    return std::unique_ptr<Writer>(std::make_unique<PerFolderWriter>(s, ".csv", false, folder_files(s, *root)));
  if (s.combine && (f == "html" || f == "txt" || f == "json")) return CombinedWriter::open(s, *root, "." + f);
  return std::unique_ptr<Writer>(std::make_unique<PerMessageWriter>(s, *root, "." + f));
}

}  // namespace orrivel
