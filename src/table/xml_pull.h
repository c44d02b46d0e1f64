#pragma once
// A small forward XML reader for the large parts of a workbook (sheets, shared
// strings): bytes go in piece by piece as they are inflated, events come out,
// and nothing of the document is kept but the open elements' names. It reads
// as the tree parser used for the small parts does: entities and character
// references decoded, CDATA as text, line ends as "\n", whitespace in
// attribute values as blanks, comments, processing instructions and DOCTYPE
// skipped, a blank-only text kept only where it is an element's only content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::table {

class XmlPullParser {
  public:
    enum class Event { start, end, text, need_more, done, error };

    struct Attribute {
        std::string_view name;
        std::string_view raw;  // as written, entities not yet decoded
    };

    // Appends inflated bytes. Views handed out before are invalid afterwards.
    void feed(std::string_view bytes);
    // No more bytes come: what is left must complete the document.
    void finish() { finished_ = true; }

    // The next event. need_more: feed more bytes (or finish) and ask again.
    // A self-closing element gives start, then end.
    Event next();

    // After start and end: the element's name as written (with its prefix)
    // and as the part after any prefix.
    [[nodiscard]] std::string_view name() const { return name_; }
    [[nodiscard]] std::string_view local_name() const;
    // After start: the element's attributes.
    [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }
    // After text: the decoded text of one text run or CDATA section.
    [[nodiscard]] const std::string& text() const { return text_; }
    // Depth of the element just started or ended, or of the text's parent;
    // 1 for the document element.
    [[nodiscard]] std::size_t depth() const { return depth_; }
    // After error: what went wrong.
    [[nodiscard]] const std::string& error() const { return error_; }

    // Decodes entities and character references and turns whitespace into
    // blanks, as attribute values are read.
    static std::string attribute_value(std::string_view raw);

  private:
    Event fail(std::string what);
    Event tag(std::size_t start, std::size_t end);
    // Where the token starting at pos_ ends (one past its last byte), or npos
    // when more bytes are needed. Resumes from scan_ for long tokens.
    std::size_t token_end();

    std::string buffer_;
    std::size_t pos_ = 0;   // start of the next token in buffer_
    std::size_t scan_ = 0;  // how far the current token was searched for its end
    char quote_ = 0;        // inside a quoted attribute value at scan_
    bool finished_ = false;
    bool failed_ = false;
    bool pending_end_ = false;  // a self-closing element still owes its end
    bool seen_element_ = false;
    bool started_ = false;  // a byte-order mark was looked for

    struct Open {
        std::string name;
        bool has_child = false;
    };
    std::vector<Open> open_;

    std::string_view name_;
    std::string end_name_;  // the element just closed
    std::vector<Attribute> attributes_;
    std::string text_;
    std::size_t depth_ = 0;
    std::string error_;
};

}  // namespace tav::table
