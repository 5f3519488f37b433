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
#pragma once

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

class Writer {
 public:
  virtual ~Writer() = default;
  virtual vo::Result<void> add(const std::string& folder, const std::string& raw) = 0;
  virtual vo::Result<void> finish() = 0;
};

// The writer for the settings' format, with its folders created; the error
// is the text the converter reports for the init line.
vo::Result<std::unique_ptr<Writer>> make_writer(const ExportSettings& settings);

// The file name stem of a message under a naming convention (already a
// safe path component).
struct MessageInfo;
std::string message_name(const MessageInfo& m, const std::string& naming);

}  // namespace orrivel
