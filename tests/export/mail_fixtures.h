// Seeded mail for the export tests: a small set of messages whose dates,
// senders, subjects, structures and Message-IDs cover the filter options,
// with an oracle that says which of them an export must deliver.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imap_service/mime/mail_records.h"
#include "support/dovecot.h"

namespace vo::test {

// One message in two forms: raw is what goes to the server, and the other fields are what
// expected_export filters on. Both must describe the same mail, or the oracle and the server will
// disagree.
struct SeedMessage {
  std::string seed;     // X-Seed header, names the message in results
  std::string folder;
  std::string day;      // internal date, YYYY-MM-DD (noon UTC)
  std::string from;     // decoded, as the server searches it
  std::string to;
  std::string subject;  // decoded
  std::optional<std::string> message_id;
  bool attachment_rule = false;  // "mixed" or "attachment" in the body structure
  std::string raw;
};

// Cuts the day at fixed positions, so it needs the full zero-padded form: "2024-01-10" becomes
// "10-Jan-2024 12:00:00 +0000".
inline std::string imap_internal_date(const std::string& day) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return day.substr(8, 2) + "-" + months[std::stoi(day.substr(5, 2)) - 1] + "-" + day.substr(0, 4) +
         " 12:00:00 +0000";
}

// The order of the list matters: within a folder it is the append order, from which
// expected_export derives the UIDs.
inline std::vector<SeedMessage> seed_messages() {
  auto msg = [](std::string seed, std::string folder, std::string day, std::string from_header, std::string from,
                std::string to, std::string subject_header, std::string subject, std::optional<std::string> id,
                bool attachment_rule, std::string structure) {
    // X-Seed has to stay the first header, because exported_seeds reads only the first line of a
    // file. The Date header is the same for every message, so only the internal date can tell them
    // apart in a date filter.
    std::string raw = "X-Seed: " + seed + "\r\nFrom: " + from_header + "\r\nTo: " + to + "\r\nSubject: " +
                      subject_header + "\r\nDate: Mon, 01 Jan 2024 12:00:00 +0000\r\n";
    if (id) raw += "Message-ID: " + *id + "\r\n";
    raw += "MIME-Version: 1.0\r\n" + structure;
    return SeedMessage{seed, folder, day, from, to, subject, id, attachment_rule, raw};
  };
  const std::string plain = "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
  const std::string alternative =
      "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--b1\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--b1--\r\n";
  // A multipart/mixed body with no file in it: the attachment rule goes by the structure, so this
  // message still counts as having an attachment.
  const std::string mixed_no_file =
      "Content-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\nContent-Type: text/plain\r\n\r\ndraft\r\n--b2--\r\n";
  const std::string with_file =
      "Content-Type: multipart/mixed; boundary=\"b3\"\r\n\r\n--b3\r\nContent-Type: text/plain\r\n\r\nsee photo\r\n"
      "--b3\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-Disposition: inline; filename=\"p.png\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b3--\r\n";
  // A single text part that meets the attachment rule only through the word "attachment" in its
  // name parameter.
  const std::string named_part =
      "Content-Type: text/plain; name=\"my attachment notes.txt\"\r\n\r\nnotes\r\n";
  // The Archive copies test duplicates across folders: plain1-copy repeats the Message-ID of
  // plain1, while noid and noid-copy have none. The umlaut subject is split into two literals
  // after \x9F because the following "e" would otherwise be read as part of the hex escape.
  return {
      msg("plain1", "INBOX", "2024-01-10", "Alice <alice@a.test>", "Alice <alice@a.test>", "bob@b.test",
          "Quarterly report", "Quarterly report", "<p1@a.test>", false, plain),
      msg("alt", "INBOX", "2024-01-20", "Carol <carol@c.test>", "Carol <carol@c.test>", "bob@b.test", "Lunch plans",
          "Lunch plans", "<alt@c.test>", false, alternative),
      msg("noid", "INBOX", "2024-01-25", "frank@f.test", "frank@f.test", "bob@b.test", "No id here", "No id here",
          std::nullopt, false, plain),
      msg("mixed", "INBOX", "2024-02-05", "Alice <alice@a.test>", "Alice <alice@a.test>", "bob@b.test",
          "Report draft", "Report draft", "<mx@a.test>", true, mixed_no_file),
      msg("attach", "INBOX", "2024-02-15", "Dave <dave@d.test>", "Dave <dave@d.test>", "carol@c.test", "Photos",
          "Photos", "<at@d.test>", true, with_file),
      msg("quote", "INBOX", "2024-02-20", "Alice <alice@a.test>", "Alice <alice@a.test>", "carol@c.test",
          "Say \"hi\" now", "Say \"hi\" now", "<q@a.test>", false, plain),
      msg("named", "INBOX", "2024-03-01", "Eve <eve@e.test>", "Eve <eve@e.test>", "bob@b.test", "Notes", "Notes",
          "<in@e.test>", true, named_part),
      msg("umlaut", "INBOX", "2024-03-10", "=?UTF-8?Q?J=C3=BCrgen_Gro=C3=9F?= <jg@g.test>",
          "J\xC3\xBCrgen Gro\xC3\x9F <jg@g.test>", "bob@b.test", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
          "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "<u@g.test>", false, plain),
      msg("plain1-copy", "Archive", "2024-01-10", "Alice <alice@a.test>", "Alice <alice@a.test>", "bob@b.test",
          "Quarterly report", "Quarterly report", "<p1@a.test>", false, plain),
      msg("noid-copy", "Archive", "2024-01-25", "frank@f.test", "frank@f.test", "bob@b.test", "No id here",
          "No id here", std::nullopt, false, plain),
      msg("old", "Archive", "2023-12-01", "Bob <bob@b.test>", "Bob <bob@b.test>", "alice@a.test", "Old stuff",
          "Old stuff", "<old@b.test>", false, plain),
  };
}

// Creates each folder other than INBOX once, at its first message, since INBOX exists on every
// IMAP server. Messages are appended in list order; the folders should be empty beforehand so that
// UIDs start at 1, as the oracle assumes.
inline void seed(Dovecot& server, const std::vector<SeedMessage>& messages) {
  std::set<std::string> made;
  for (const auto& m : messages) {
    if (m.folder != "INBOX" && made.insert(m.folder).second) server.create_mailbox(m.folder);
    server.append(m.folder, m.raw, {}, imap_internal_date(m.day));
  }
}

// Taking unsigned char matters for the UTF-8 bytes in the umlaut message: passing a negative char
// to std::tolower is undefined.
inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Text of only blanks becomes empty, which expected_export then treats as a filter that is not
// set.
inline std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// What an export of `folders` with `o` delivers, as "folder/seed", in order.
inline std::vector<std::string> expected_export(const std::vector<SeedMessage>& all,
                                                const std::vector<std::string>& folders, const FilterSettings& o) {
  // Case-insensitive substring match; an empty needle matches everything.
  auto contains = [](const std::string& hay, const std::string& needle) {
    return needle.empty() || lower(hay).find(lower(needle)) != std::string::npos;
  };
  std::vector<std::string> out;
  // Declared outside the folder loop so that duplicates are found across folders. The first folder
  // listed wins: with INBOX before Archive, plain1 is kept and plain1-copy dropped.
  std::set<std::string> keys;
  for (const auto& folder : folders) {
    std::uint32_t uid = 0;
    for (const auto& m : all) {
      if (m.folder != folder) continue;
      // Counted before any filter, because a message keeps its UID whether or not it is exported.
      ++uid;
      // ISO dates sort as text, so plain string comparison is enough. The start day is included
      // and the end day is not: from 2024-01-20 to 2024-02-05 keeps alt and noid but drops mixed.
      if (o.is_date_filter_enabled && o.date_from && m.day < *o.date_from) continue;
      if (o.is_date_filter_enabled && o.date_to && m.day >= *o.date_to) continue;
      if (!contains(m.from, trimmed(o.search_from)) || !contains(m.to, trimmed(o.search_to)) ||
          !contains(m.subject, trimmed(o.search_subject)))
        continue;
      // Without a Message-ID the key is folder and UID, so noid becomes "INBOX_3" and noid-copy
      // "Archive_2", and both survive. Messages dropped by the filters above never claim a key.
      if (o.remove_duplicates && !keys.insert(m.message_id.value_or(folder + "_" + std::to_string(uid))).second)
        continue;
      // Comes after the duplicate check on purpose of order: a message left out here has already
      // claimed its key, so a later copy with the same Message-ID is dropped too.
      if (o.exclude_attachments && m.attachment_rule) continue;
      out.push_back(folder + "/" + m.seed);
    }
  }
  return out;
}

// The exported .eml files under `out` as "folder/seed", sorted.
inline std::vector<std::string> exported_seeds(const std::filesystem::path& out) {
  std::vector<std::string> seeds;
  auto root = out / "Migration_Export";
  // An export that wrote nothing may have no root folder; that counts as an empty result, where
  // the iterator would throw.
  if (!std::filesystem::exists(root)) return seeds;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string first;
    std::getline(in, first);
    // getline leaves the "\r" in place, so for "X-Seed: alt\r" the length is 11 - 8 = 3. A file
    // that does not start with the header yields "?", which shows up as a mismatch instead of
    // being skipped.
    std::string seed = first.rfind("X-Seed: ", 0) == 0 ? trimmed(first.substr(8, first.find('\r') - 8)) : "?";
    // Only the immediate parent directory is used as the folder name, so deeper nesting is not
    // visible in the result.
    seeds.push_back(e.path().parent_path().filename().string() + "/" + seed);
  }
  // Directory iteration has no fixed order. expected_export returns folder and list order instead,
  // so its result needs sorting before the two are compared.
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

}  // namespace vo::test
