#include "imap_service/mime/base64.h"

#include <glib.h>

namespace vo {

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + base64_bound(bytes.size()));
  auto* dst = reinterpret_cast<gchar*>(out.data() + at);
  gint state = 0, save = 0;
  gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, dst, &state,
                                 &save);
  n += g_base64_encode_close(FALSE, dst + n, &state, &save);
  out.resize(at + n);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

}  // namespace vo
