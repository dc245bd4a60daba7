// TXmlReader: the strict pull reader of the collection files.
#include "exchange/XmlReader.h"

#include <algorithm>
#include <cstdint>

namespace zonda {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Offset of the first byte that is not strict UTF-8 (or is NUL), npos if none.
std::size_t FirstBadUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = 0;
    uint32_t cp = 0;
    uint32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, least = 0x10000;
    } else {
      return i;
    }
    if (i + static_cast<std::size_t>(n) >= s.size()) return i;
    for (int k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += static_cast<std::size_t>(n) + 1;
  }
  return std::string_view::npos;
}

// Windows-1252's 0x80..0x9F; 0 where it has no character (taken as Latin-1).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// The encoding named by a leading XML declaration, upper-cased; "" when none.
std::string DeclaredEncoding(std::string_view doc) {
  if (doc.substr(0, 5) != "<?xml") return {};
  const std::size_t end = doc.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view decl = doc.substr(0, end);
  std::size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return {};
  p = decl.find_first_of("\"'", p);
  if (p == std::string_view::npos) return {};
  const std::size_t q = decl.find(decl[p], p + 1);
  if (q == std::string_view::npos) return {};
  return Upper(decl.substr(p + 1, q - p - 1));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameChar(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80) return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

}  // namespace

TXmlReader::TXmlReader(std::string_view bytes) {
  if (!Decode(bytes)) token_ = TToken::Error;
}

bool TXmlReader::Decode(std::string_view bytes) {
  if (bytes.size() > kMaxDocumentBytes) {
    error_ = "line 1: the document is larger than 1 GiB";
    return false;
  }
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  int utf16 = 0;  // 1 little-endian, 2 big-endian
  std::size_t start = 0;
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    utf16 = 1, start = 2;
  } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    utf16 = 2, start = 2;
  } else if (bytes.size() >= 4 && at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) {
    utf16 = 1;
  } else if (bytes.size() >= 4 && at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') {
    utf16 = 2;
  } else if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    start = 3;
  }
  if (utf16 != 0) {
    if ((bytes.size() - start) % 2 != 0) {
      error_ = "line 1: the UTF-16 document has an odd number of bytes";
      return false;
    }
    doc_.reserve(bytes.size() - start);
    int line = 1;
    for (std::size_t i = start; i < bytes.size(); i += 2) {
      auto unit = [&](std::size_t k) -> uint32_t {
        return utf16 == 1 ? (at(k) | (at(k + 1) << 8)) : ((at(k) << 8) | at(k + 1));
      };
      uint32_t cp = unit(i);
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) {
        error_ = "line " + std::to_string(line) + ": invalid UTF-16";
        return false;
      }
      if (cp == '\n') ++line;
      AppendUtf8(doc_, cp);
    }
    return true;
  }
  const std::string_view body = bytes.substr(start);
  const std::string enc = DeclaredEncoding(body);
  const bool latin1 = enc == "ISO-8859-1" || enc == "ISO8859-1" || enc == "LATIN1" || enc == "LATIN-1";
  const bool cp1252 = enc == "WINDOWS-1252" || enc == "CP1252";
  if (latin1 || cp1252) {
    doc_.reserve(body.size());
    for (char ch : body) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == 0) {
        doc_.clear();
        error_ = "line 1: a NUL byte";
        return false;
      }
      uint32_t cp = c;
      if (cp1252 && c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0) cp = kCp1252High[c - 0x80];
      AppendUtf8(doc_, cp);
    }
    return true;
  }
  if (!enc.empty() && enc != "UTF-8" && enc != "UTF8" && enc != "US-ASCII" && enc != "ASCII") {
    error_ = "line 1: unsupported encoding \"" + enc + "\"";
    return false;
  }
  const std::size_t bad = FirstBadUtf8(body);
  if (bad != std::string_view::npos) {
    const auto line = 1 + std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    error_ = "line " + std::to_string(line) + ": bytes that are not UTF-8";
    return false;
  }
  doc_.assign(body);
  return true;
}

int TXmlReader::LineAt(std::size_t pos) {
  pos = std::min(pos, doc_.size());
  if (pos < linePos_) {
    linePos_ = 0;
    line_ = 1;
  }
  line_ += static_cast<int>(std::count(doc_.begin() + static_cast<std::ptrdiff_t>(linePos_),
                                       doc_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  linePos_ = pos;
  return line_;
}

TXmlReader::TToken TXmlReader::FailAt(std::size_t pos, const std::string& reason) {
  tokenLine_ = LineAt(pos);
  return Fail(reason);
}

TXmlReader::TToken TXmlReader::Fail(const std::string& reason) {
  if (token_ != TToken::Error) error_ = "line " + std::to_string(tokenLine_) + ": " + reason;
  token_ = TToken::Error;
  return token_;
}

const std::string& TXmlReader::Attribute(std::string_view name) const {
  static const std::string kEmpty;
  for (const auto& a : attrs_) {
    if (a.first == name) return a.second;
  }
  return kEmpty;
}

bool TXmlReader::HasAttribute(std::string_view name) const {
  return std::any_of(attrs_.begin(), attrs_.end(), [&](const auto& a) { return a.first == name; });
}

TXmlReader::TToken TXmlReader::Next() {
  if (token_ == TToken::Error || token_ == TToken::End) return token_;
  attrs_.clear();
  text_.clear();
  if (pendingEnd_) {
    pendingEnd_ = false;
    name_ = std::move(open_.back());
    open_.pop_back();
    return token_ = TToken::EndElement;
  }
  for (;;) {
    if (pos_ >= doc_.size()) {
      tokenLine_ = LineAt(pos_);
      if (!open_.empty()) return Fail("the document ends inside <" + open_.back() + "> (truncated)");
      if (!rootSeen_) return Fail("no root element");
      return token_ = TToken::End;
    }
    if (doc_[pos_] != '<' || StartsWith("<![CDATA[")) {
      if (open_.empty()) {
        if (StartsWith("<![CDATA[") || !IsSpace(doc_[pos_])) return FailAt(pos_, "text outside the root element");
        SkipSpace();
        continue;
      }
      return ReadText();
    }
    if (StartsWith("<!--") || StartsWith("<?") || StartsWith("<!")) {
      if (!SkipSpecial()) return token_;
      continue;
    }
    if (StartsWith("</")) return ReadEndTag();
    return ReadStartTag();
  }
}

bool TXmlReader::SkipSpecial() {
  const std::size_t begin = pos_;
  if (StartsWith("<!--")) {
    const std::size_t end = doc_.find("-->", pos_ + 4);
    if (end == std::string::npos) return FailAt(begin, "unterminated comment"), false;
    pos_ = end + 3;
    return true;
  }
  if (StartsWith("<?")) {
    const std::size_t end = doc_.find("?>", pos_ + 2);
    if (end == std::string::npos) return FailAt(begin, "unterminated processing instruction"), false;
    pos_ = end + 2;
    return true;
  }
  if (!StartsWith("<!DOCTYPE") || rootSeen_) return FailAt(begin, "unexpected markup \"<!\""), false;
  // The DOCTYPE with its internal subset: skipped, quoted text and brackets respected.
  int brackets = 0;
  char quote = 0;
  for (std::size_t i = pos_ + 9; i < doc_.size(); ++i) {
    const char c = doc_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      pos_ = i + 1;
      return true;
    }
  }
  return FailAt(begin, "unterminated DOCTYPE"), false;
}

void TXmlReader::SkipSpace() {
  while (pos_ < doc_.size() && IsSpace(doc_[pos_])) ++pos_;
}

bool TXmlReader::ReadName(std::string& name) {
  const std::size_t begin = pos_;
  if (pos_ >= doc_.size() || !IsNameChar(doc_[pos_], true)) return false;
  while (pos_ < doc_.size() && IsNameChar(doc_[pos_], false)) ++pos_;
  if (pos_ - begin > 1024) return false;
  name.assign(doc_, begin, pos_ - begin);
  return true;
}

TXmlReader::TToken TXmlReader::ReadStartTag() {
  const std::size_t begin = pos_;
  tokenLine_ = LineAt(begin);
  ++pos_;
  if (!ReadName(name_)) return FailAt(begin, "a tag without a valid name");
  if (open_.empty() && rootSeen_) return Fail("a second root element <" + name_ + ">");
  if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) {
    return Fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  for (;;) {
    const std::size_t before = pos_;
    SkipSpace();
    if (pos_ >= doc_.size()) return FailAt(pos_, "the document ends inside <" + name_ + "> (truncated)");
    if (doc_[pos_] == '>') {
      ++pos_;
      break;
    }
    if (StartsWith("/>")) {
      pos_ += 2;
      pendingEnd_ = true;
      break;
    }
    if (pos_ == before) return FailAt(pos_, "no space before an attribute of <" + name_ + ">");
    std::string attr;
    if (!ReadName(attr)) return FailAt(pos_, "a malformed attribute in <" + name_ + ">");
    SkipSpace();
    if (pos_ >= doc_.size() || doc_[pos_] != '=') return FailAt(pos_, "attribute " + attr + " without a value");
    ++pos_;
    SkipSpace();
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
      return FailAt(pos_, "attribute " + attr + " without quotes");
    }
    const char quote = doc_[pos_++];
    const std::size_t end = doc_.find(quote, pos_);
    if (end == std::string::npos) return FailAt(pos_, "the document ends inside an attribute value (truncated)");
    if (attrs_.size() >= kMaxAttributes) return FailAt(pos_, "too many attributes in <" + name_ + ">");
    std::string value;
    if (!AppendText(value, end, true)) return token_;
    pos_ = end + 1;
    attrs_.emplace_back(std::move(attr), std::move(value));
  }
  // Attribute names given twice: sorted names, so a tag of many attributes costs n log n.
  std::vector<std::string_view> names;
  names.reserve(attrs_.size());
  for (const auto& a : attrs_) names.push_back(a.first);
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end());
  if (twice != names.end()) return Fail("attribute " + std::string(*twice) + " given twice");
  rootSeen_ = true;
  open_.push_back(name_);
  return token_ = TToken::StartElement;
}

TXmlReader::TToken TXmlReader::ReadEndTag() {
  const std::size_t begin = pos_;
  tokenLine_ = LineAt(begin);
  pos_ += 2;
  if (!ReadName(name_)) return FailAt(begin, "an end tag without a valid name");
  SkipSpace();
  if (pos_ >= doc_.size()) return FailAt(pos_, "the document ends inside </" + name_ + "> (truncated)");
  if (doc_[pos_] != '>') return FailAt(pos_, "a malformed end tag </" + name_ + ">");
  ++pos_;
  if (open_.empty()) return Fail("</" + name_ + "> without a start tag");
  if (open_.back() != name_) return Fail("</" + name_ + "> where </" + open_.back() + "> belongs");
  open_.pop_back();
  return token_ = TToken::EndElement;
}

TXmlReader::TToken TXmlReader::ReadText() {
  tokenLine_ = LineAt(pos_);
  while (pos_ < doc_.size()) {
    if (StartsWith("<![CDATA[")) {
      const std::size_t end = doc_.find("]]>", pos_ + 9);
      if (end == std::string::npos) return FailAt(pos_, "the document ends inside CDATA (truncated)");
      for (std::size_t i = pos_ + 9; i < end; ++i) {
        if (doc_[i] == '\r') {
          text_ += '\n';
          if (i + 1 < end && doc_[i + 1] == '\n') ++i;
        } else {
          text_ += doc_[i];
        }
      }
      pos_ = end + 3;
      continue;
    }
    if (doc_[pos_] == '<') break;
    std::size_t end = doc_.find('<', pos_);
    if (end == std::string::npos) end = doc_.size();
    if (!AppendText(text_, end, false)) return token_;
    pos_ = end;
  }
  return token_ = TToken::Text;
}

bool TXmlReader::AppendText(std::string& out, std::size_t end, bool attribute) {
  while (pos_ < end) {
    // The run of plain characters up to the next one that needs a look.
    std::size_t run = pos_;
    while (run < end && doc_[run] != '&' && doc_[run] != '<' && doc_[run] != '\r' && doc_[run] != '\n' &&
           doc_[run] != '\t') {
      ++run;
    }
    out.append(doc_, pos_, run - pos_);
    pos_ = run;
    if (pos_ >= end) break;
    const char c = doc_[pos_];
    if (c == '&') {
      if (!AppendReference(out)) return false;
      continue;
    }
    if (attribute && c == '<') return FailAt(pos_, "\"<\" in an attribute value"), false;
    if (c == '\r') {
      out += attribute ? ' ' : '\n';
      if (pos_ + 1 < end && doc_[pos_ + 1] == '\n') ++pos_;
    } else if (attribute && (c == '\n' || c == '\t')) {
      out += ' ';
    } else {
      out += c;
    }
    ++pos_;
  }
  return true;
}

bool TXmlReader::AppendReference(std::string& out) {
  const std::size_t begin = pos_;
  const std::size_t semi = doc_.find(';', pos_);
  if (semi == std::string::npos || semi - pos_ > 12) return FailAt(begin, "a \"&\" that starts no reference"), false;
  const std::string_view ref(doc_.data() + pos_ + 1, semi - pos_ - 1);
  pos_ = semi + 1;
  if (ref == "amp") return out += '&', true;
  if (ref == "lt") return out += '<', true;
  if (ref == "gt") return out += '>', true;
  if (ref == "quot") return out += '"', true;
  if (ref == "apos") return out += '\'', true;
  if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = d - '0';
      if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      if (v < 0) ok = false;
      if (ok) cp = cp * (hex ? 16u : 10u) + static_cast<uint32_t>(v);
    }
    if (ok && cp < 0x20) ok = cp == 0x9 || cp == 0xA || cp == 0xD;
    if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)) ok = false;
    if (!ok) return FailAt(begin, "invalid character reference &" + std::string(ref) + ";"), false;
    AppendUtf8(out, cp);
    return true;
  }
  return FailAt(begin, "unknown entity &" + std::string(ref) + ";"), false;
}

bool TXmlReader::SkipElement() {
  const int depth = Depth();
  for (;;) {
    const TToken t = Next();
    if (t == TToken::Error || t == TToken::End) return false;
    if (t == TToken::EndElement && Depth() < depth) return true;
  }
}

bool TXmlReader::ReadElementText(std::string& text) {
  text.clear();
  const int depth = Depth();
  for (;;) {
    const TToken t = Next();
    if (t == TToken::Error || t == TToken::End) return false;
    if (t == TToken::Text) text += text_;
    if (t == TToken::StartElement) return Fail("<" + name_ + "> inside a text element"), false;
    if (t == TToken::EndElement && Depth() < depth) return true;
  }
}

}  // namespace zonda
