// The export format ids: those this converter writes, and those the page
// offers that it does not write. The page's build reads kWrittenFormats from
// this file (frontend/scripts/converter-formats.mjs) so that the page offers
// exactly what the converter writes: keep it one brace-enclosed list of
// quoted ids.
#pragma once

#include <set>
#include <string>

namespace orrivel {

inline const std::set<std::string> kWrittenFormats = {"eml", "emlx", "mbox", "html", "txt", "json", "csv", "thunderbird"};

inline const std::set<std::string> kOtherFormats = {"pst", "pdf", "msg", "png", "doc", "odt", "ott", "ics", "vcf"};

}  // namespace orrivel
