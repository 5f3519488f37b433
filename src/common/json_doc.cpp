/*
 * Turns JSON text into a JsonNode tree that keeps positions and repeated keys, and converts such
 * trees to and from nlohmann::json. Parsing is one pass of recursive descent: each value is
 * dispatched on its first character, and containers call back into the same dispatch for their
 * children. Characters are consumed through one method that also moves the line and column, so
 * values and error messages share one position. The first failure stores its message and unwinds
 * the whole parse, and no partial tree is returned.
 */
#include "common/json_doc.h"
#include "common/json_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace vo {

JsonNode::JsonNode() = default;
JsonNode::JsonNode(const JsonNode&) = default;
JsonNode::JsonNode(JsonNode&&) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode&) = default;
JsonNode& JsonNode::operator=(JsonNode&&) noexcept = default;
JsonNode::~JsonNode() = default;

namespace {

// The outermost container has depth 1, so 128 nested brackets parse and the 129th fails; this
// bounds the recursion and with it the stack use.
constexpr int kMaxDepth = 128;

// Works on a view, so the text must outlive the parser, and one parser serves one document. The
// parse methods answer false only after storing a message, and their callers return at once, so
// the first error is the one reported.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<JsonNode> parse_document() {
    skip_ws();
    JsonNode root;
    if (!parse_value(root, 0)) return Error(error_);
    skip_ws();
    if (pos_ < text_.size()) {
      // Consumes the offending character first, so the error names its position and not that of
      // the last good one.
      advance();
      return fail_here("trailing characters");
    }
    return root;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  TextPos at_{1, 0};  // position of the last consumed character
  std::string error_;

  bool eof() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  // Needs a character left, so test eof first. Columns count bytes: a two-byte UTF-8 letter moves
  // the column by 2. A newline resets it to 0, which gives the first byte of the next line column
  // 1.
  char advance() {
    char c = text_[pos_++];
    if (c == '\n') {
      ++at_.line;
      at_.column = 0;
    } else {
      ++at_.column;
    }
    return c;
  }
  TextPos next_pos() const {
    TextPos p = at_;
    if (!eof() && peek() != '\n') ++p.column;
    return p;
  }

  Error fail_here(const std::string& what) {
    error_ = what + " at line " + std::to_string(at_.line) + " column " + std::to_string(at_.column);
    return Error(error_);
  }
  bool fail(const std::string& what) {
    (void)fail_here(what);
    return false;
  }

  void skip_ws() {
    while (!eof()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  // The dispatch only peeked at the first letter, so it is matched again here. Input that ends
  // early, like tru, gives the EOF error, while trux gives expected ident at the x.
  bool expect_word(std::string_view word) {
    for (char w : word) {
      if (eof()) return fail("EOF while parsing a value");
      if (advance() != w) return fail("expected ident");
    }
    return true;
  }

  // Needs a fresh node, since the branches append to it or set only the fields of their kind.
  // Whitespace must already be skipped, or it would be taken for a wrong value. In {"a": 1} the
  // value starts and ends at column 7.
  bool parse_value(JsonNode& out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    out.start = next_pos();
    char c = peek();
    bool ok = false;
    switch (c) {
      case 'n': ok = expect_word("null"); out.kind = JsonNode::Kind::Null; break;
      case 't': ok = expect_word("true"); out.kind = JsonNode::Kind::Bool; out.boolean = true; break;
      case 'f': ok = expect_word("false"); out.kind = JsonNode::Kind::Bool; out.boolean = false; break;
      case '"': out.kind = JsonNode::Kind::String; ok = parse_string(out.string); break;
      case '[': ok = parse_array(out, depth + 1); break;
      case '{': ok = parse_object(out, depth + 1); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(out);
        } else {
          advance();
          ok = fail("expected value");
        }
    }
    out.end = at_;
    return ok;
  }

  bool parse_array(JsonNode& out, int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.kind = JsonNode::Kind::Array;
    advance();  // [
    skip_ws();
    if (!eof() && peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      JsonNode item;
      if (!parse_value(item, depth)) return false;
      out.items.push_back(std::move(item));
      skip_ws();
      if (eof()) return fail("EOF while parsing a list");
      char c = advance();
      if (c == ']') return true;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      // Without this test the bracket would reach parse_value and be reported as expected value.
      if (!eof() && peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  bool parse_object(JsonNode& out, int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.kind = JsonNode::Kind::Object;
    advance();  // {
    skip_ws();
    if (!eof() && peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      std::string key;
      if (!parse_string(key)) return false;
      // Taken before whitespace is skipped, so it marks the closing quote: column 4 in {"a" : 1}.
      TextPos key_end = at_;
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_ws();
      JsonNode value;
      if (!parse_value(value, depth)) return false;
      // Repeated keys are appended too. members and key_ends grow together, so one index serves
      // both.
      out.members.emplace_back(std::move(key), std::move(value));
      out.key_ends.push_back(key_end);
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      char c = advance();
      if (c == '}') return true;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (!eof() && peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  // Shifts in one digit at a time: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
  bool parse_hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      char c = advance();
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return fail("invalid escape");
      out = out * 16 + d;
    }
    return true;
  }

  // Consumes one UTF-8 sequence whose lead byte is `lead` (already read).
  bool take_utf8(std::string& s, unsigned char lead) {
    int extra;
    unsigned cp;
    // C0 and C1 could only start overlong forms, and leads above F4 only code points past 10FFFF,
    // so both are refused along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1Fu; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0Fu; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07u; }
    else return fail("invalid unicode code point");
    s += static_cast<char>(lead);
    for (int i = 0; i < extra; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      auto b = static_cast<unsigned char>(advance());
      if ((b & 0xC0) != 0x80) return fail("invalid unicode code point");
      cp = (cp << 6) | (b & 0x3Fu);
      s += static_cast<char>(b);
    }
    // The lead byte alone cannot rule these out: E0 80 80 is an overlong form of 0, and ED A0 80
    // decodes to the surrogate D800.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return fail("invalid unicode code point");
    return true;
  }

  bool parse_string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(advance());
      if (c == '"') return true;
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (eof()) return fail("EOF while parsing a string");
        char e = advance();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned cp;
            if (!parse_hex4(cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (eof() || advance() != '\\' || eof() || advance() != 'u') return fail("unexpected end of hex escape");
              unsigned low;
              if (!parse_hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
              // Joins the pair into one code point: d83d and de00 give 10000 + F400 + 200 = 1F600
              // in hex.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("lone leading surrogate in hex escape");
            }
            append_utf8(out, cp);
            break;
          }
          default: return fail("invalid escape");
        }
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (!take_utf8(out, c)) {
        return false;
      }
    }
  }

  bool parse_number(JsonNode& out) {
    std::size_t begin = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (eof()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      // A leading zero must stand alone: 01 fails, while 0 and 0.5 go on.
      if (!eof() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view digits = text_.substr(begin, pos_ - begin);
    // Kept for integers as well, exactly as written. The copy also gives strtod the terminated
    // string that a view does not promise.
    out.string = std::string(digits);
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
          // -0 becomes Unsigned, whose value is still 0 in a fresh node, so Signed is left to
          // negative numbers.
          out.kind = v == 0 ? JsonNode::Kind::Unsigned : JsonNode::Kind::Signed;
          out.signed_value = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // 18446744073709551615 still fits; one more is reported as out of range and goes on to the
        // double below.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
          out.kind = JsonNode::Kind::Unsigned;
          out.unsigned_value = v;
          return true;
        }
      }
    }
    // Fractions, exponents and integers too big for 64 bits become doubles.
    out.kind = JsonNode::Kind::Float;
    // strtod sets errno on a range error but does not clear it, so an older ERANGE could be taken
    // for this number's.
    errno = 0;
    out.float_value = std::strtod(out.string.c_str(), nullptr);
    // Underflow may set ERANGE too, so the size decides: 1e400 gives infinity and fails, while
    // 1e-400 ends up at or near zero and is kept.
    if (errno == ERANGE && (out.float_value > 1.0 || out.float_value < -1.0)) return fail("number out of range");
    return true;
  }
};

}  // namespace

// Scans backwards, so the last duplicate is met first. The pointer leads into members and must not
// be used once that vector changes.
const JsonNode* JsonNode::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

nlohmann::json JsonNode::to_json() const {
  switch (kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return boolean;
    case Kind::Unsigned: return unsigned_value;
    case Kind::Signed: return signed_value;
    case Kind::Float: return float_value;
    case Kind::String: return string;
    case Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& i : items) a.push_back(i.to_json());
      return a;
    }
    case Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, v] : members) o[k] = v.to_json();
      return o;
    }
  }
  return nullptr;
}

// The result carries no source positions: start and end keep their defaults at every level.
JsonNode JsonNode::from_json(const nlohmann::json& value) {
  JsonNode n;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: n.kind = Kind::Null; break;
    case nlohmann::json::value_t::boolean: n.kind = Kind::Bool; n.boolean = value.get<bool>(); break;
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Kind::Unsigned;
      n.unsigned_value = value.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto v = value.get<std::int64_t>();
      // nlohmann stores an int such as 5 as number_integer, while the parser yields Unsigned for
      // it; this split gives both routes the same kind.
      if (v >= 0) {
        n.kind = Kind::Unsigned;
        n.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        n.kind = Kind::Signed;
        n.signed_value = v;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      n.kind = Kind::Float;
      n.float_value = value.get<double>();
      // Stands in for the source text, which is no longer known: a number once written 1e2 reads
      // 100.0 here.
      n.string = value.dump();
      break;
    case nlohmann::json::value_t::string: n.kind = Kind::String; n.string = value.get<std::string>(); break;
    case nlohmann::json::value_t::array:
      n.kind = Kind::Array;
      for (const auto& i : value) n.items.push_back(from_json(i));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Kind::Object;
      for (const auto& [k, v] : value.items()) {
        n.members.emplace_back(k, from_json(v));
        // A default position keeps key_ends as long as members.
        n.key_ends.push_back({});
      }
      break;
    // JSON text has no binary type, so such a value becomes Null.
    case nlohmann::json::value_t::binary: n.kind = Kind::Null; break;
  }
  return n;
}

// The tree owns copies of its strings, so the text may go away once this returns.
Result<JsonNode> parse_json_document(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace vo
