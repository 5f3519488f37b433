// The output formats. A Writer is made from the init line's settings and
// takes the messages one by one; finish() completes the files (closing
// tags, last parts) once the input has ended.
//
// Layout under the output path (the folder name is "Migration_Export"):
//   eml, emlx, html, txt, json   {folder name}/{source folder}/{message name}.{ext}
//     combined (html, txt, json) {folder name}/{folder name}.{ext}
//   mbox, csv                    {folder name}/{source folder}.{ext}
//     combined                   {folder name}/{folder name}.{ext}
//     split (mbox)               ... {name}_part2.mbox, {name}_part3.mbox
//   thunderbird                  {output}/{folder name} (empty parent folder)
//                                {output}/{folder name}.sbd/{source folder}   (mbox)
//
// A source folder is named by its decoded levels and nested as the server's
// hierarchy has it: "Deep.L2.L3" (delimiter ".") is the directory
// Deep/L2/L3, the file Deep/L2/L3.mbox, or for Thunderbird the mailbox
// Deep.sbd/L2.sbd/L3, whose parents Deep and Deep.sbd/L2 are (empty when
// not exported) mailboxes of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace orrivel {

struct ExportSettings {
  std::string format;
  std::string output_path;
  std::string folder_name;
  std::string naming;  // Original, Subject_Date, From_Subject_Date, Date_Subject
  bool combine = false;
  bool split = false;
  std::uint64_t split_size = 0;
};

// The folder of a message as the convert line gives it: the source name
// and the server's hierarchy delimiter ("" when there is none).
struct SourceFolder {
  std::string name;
  std::string delimiter;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual vo::Result<void> add(const SourceFolder& folder, const std::string& raw) = 0;
  virtual vo::Result<void> finish() = 0;
  // How many of the messages added last are not yet in a file under its
  // final name (they wait in a file that is still being written).
  virtual std::size_t unsaved() const { return 0; }
};

// The writer for the settings' format, with its folders created; the error
// is the text the converter reports for the init line.
vo::Result<std::unique_ptr<Writer>> make_writer(const ExportSettings& settings);

// The file name stem of a message under a naming convention (already a
// safe path component).
struct MessageInfo;
std::string message_name(const MessageInfo& m, const std::string& naming);

}  // namespace orrivel
