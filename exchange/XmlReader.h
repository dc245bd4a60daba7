#pragma once
// TXmlReader: a strict, forward-only XML pull reader for the collection files
// of other DJ programs (rekordbox XML, Traktor NML, iTunes plists).
//
// Unlike the skin scanner it refuses what is not well-formed: a truncated
// document, mismatched tags, an unknown entity, bytes that are not in the
// declared encoding, nesting deeper than kMaxDepth. Every failure leaves a
// message "line N: reason" and the reader stays at TToken::Error.
//
//   TXmlReader xml(bytes);
//   for (TXmlReader::TToken t; (t = xml.Next()) != TXmlReader::TToken::End;) {
//     if (t == TXmlReader::TToken::Error) return fail(xml.Error());
//     if (t == TXmlReader::TToken::StartElement && xml.Name() == "TRACK") use(xml.Attribute("Name"));
//   }
//
// Encodings: UTF-8 (with or without BOM), UTF-16 LE/BE (BOM or "<?" pattern)
// converted to UTF-8, ISO-8859-1 and Windows-1252 converted to UTF-8; any
// other declared encoding is refused. Text and attribute values come out as
// UTF-8 with entities, character references and CDATA resolved. Comments,
// processing instructions and the DOCTYPE are skipped; entities the DOCTYPE
// declares are never expanded (a reference to one is an error), so an
// "entity bomb" cannot grow. An empty element <a/> gives StartElement then
// EndElement. Any one thread per reader.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zonda {

class TXmlReader {
 public:
  static constexpr std::size_t kMaxDocumentBytes = 1024u * 1024u * 1024u;
  static constexpr int kMaxDepth = 256;
  static constexpr std::size_t kMaxAttributes = 1024;

  enum class TToken { StartElement, EndElement, Text, End, Error };

  explicit TXmlReader(std::string_view bytes);

  TToken Next();
  TToken Current() const { return token_; }

  // The element of StartElement and EndElement tokens.
  const std::string& Name() const { return name_; }
  // Decoded value of the current start tag's attribute; empty when absent.
  const std::string& Attribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return attrs_; }
  // Character data of a Text token (adjacent text, references and CDATA joined).
  const std::string& Text() const { return text_; }

  // Line of the current token (1-based).
  int Line() const { return tokenLine_; }
  // Open elements, the current start tag counted.
  int Depth() const { return static_cast<int>(open_.size()); }

  // After a StartElement: skips to its EndElement. False on an error.
  bool SkipElement();
  // After a StartElement: the text up to its EndElement; a child element is
  // an error. False on an error.
  bool ReadElementText(std::string& text);

  // Stops the reader with "line N: reason" at the current token's line, for
  // a content error the caller finds (a value out of range, too many items).
  TToken Fail(const std::string& reason);
  const std::string& Error() const { return error_; }

 private:
  TToken FailAt(std::size_t pos, const std::string& reason);
  int LineAt(std::size_t pos);
  bool Decode(std::string_view bytes);
  TToken ReadMarkup();
  TToken ReadStartTag();
  TToken ReadEndTag();
  TToken ReadText();
  bool SkipSpecial();  // comment, PI, DOCTYPE; false on an error
  bool ReadName(std::string& name);
  bool AppendReference(std::string& out);
  bool AppendText(std::string& out, std::size_t end, bool attribute);
  void SkipSpace();
  bool StartsWith(std::string_view s) const { return doc_.compare(pos_, s.size(), s) == 0; }

  std::string doc_;
  std::size_t pos_ = 0;
  std::size_t linePos_ = 0;  // LineAt's cache: line_ is the line of linePos_
  int line_ = 1;
  int tokenLine_ = 1;

  TToken token_ = TToken::Text;
  bool rootSeen_ = false;
  bool pendingEnd_ = false;  // an empty-element tag's EndElement still to give
  std::vector<std::string> open_;
  std::string name_;
  std::string text_;
  std::vector<std::pair<std::string, std::string>> attrs_;
  std::string error_;
};

}  // namespace zonda
