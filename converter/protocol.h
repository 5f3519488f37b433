// Reading the export driver's lines. A convert line carries a whole
// message as base64, so the common case is read straight from the line
// instead of through a JSON value holding a second copy of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrivel {

// Standard base64 with "=" padding only at the very end; false (and `out`
// unspecified) for anything else.
bool decode_base64(std::string_view text, std::string& out);

struct ConvertLine {
  std::string_view base64;  // points into the line
  std::string folder;       // "" when the member is not a string
  std::string delimiter;    // the folder's hierarchy delimiter; "" when none is given
};

// A line of exactly the shape the driver writes:
// {"action":"convert",["delimiter":"/",]"emlBase64":"...","folder":...}.
// nullopt for any other line; reading that one as general JSON gives the
// same answer, only slower.
std::optional<ConvertLine> read_convert_line(std::string_view line);

}  // namespace orrivel
