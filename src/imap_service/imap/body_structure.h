// BODYSTRUCTURE (RFC 3501 7.4.2) as text, for the FETCH reader
// (imap_fetch.cpp): see FetchedMessage::structure.
#pragma once

#include <string>

struct mailimap_body;  // libetpan (libetpan/mailimap_types.h)

namespace vo {

std::string render_body_structure(const mailimap_body* body);

}  // namespace vo
