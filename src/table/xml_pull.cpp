/*
 * Bytes are buffered until a whole token is there: next() asks token_end() where the token stops,
 * then handles it as text, CDATA, skipped markup or a tag, which tag() parses and checks against
 * the stack of open elements. While a token is cut off, next() answers need_more without moving
 * pos_, and scan_ and quote_ remember how far the search came. The caller loops over next(),
 * feeding on need_more and calling finish() when the input ends; an error is final. Names and
 * attributes are views, to be used or copied before the next call of feed() or next().
 */
#include "table/xml_pull.h"

#include <charconv>
#include <cstring>

#include "core/utf8.h"

namespace tav::table {

namespace {

constexpr auto npos = std::string_view::npos;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are accepted as they are, so UTF-8 names beyond ASCII pass byte by byte
    // without being decoded.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_name_start(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

// "&amp;" and the like at s[i] ('&'): appends the character and returns the
// length read, or 0 when it is no reference this reader knows (then the "&"
// stays as written).
std::size_t reference(std::string_view s, std::size_t i, std::string& out) {
    const std::string_view rest = s.substr(i + 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    for (const auto& [n, c] : named) {
        // The table's names include the semicolon, so "&lt" without one stays as written. The
        // added 1 is for the "&", which rest leaves out: "&amp;" gives 4 + 1 = 5.
        if (rest.starts_with(n)) {
            out.push_back(c);
            return n.size() + 1;
        }
    }
    if (!rest.starts_with('#')) return 0;
    const bool hex = rest.size() > 1 && rest[1] == 'x';
    const std::size_t digits = hex ? 2 : 1;
    const auto semi = rest.find(';', digits);
    // At least one and at most eight digits; a far-off semicolon in ordinary text does not make a
    // reference.
    if (semi == npos || semi == digits || semi > digits + 8) return 0;
    std::uint32_t cp = 0;
    const auto r = std::from_chars(rest.data() + digits, rest.data() + semi, cp, hex ? 16 : 10);
    // The pointer check rejects a number that stops early, such as "&#6a;", where decimal parsing
    // ends at the "a".
    if (r.ec != std::errc{} || r.ptr != rest.data() + semi || cp > 0x10FFFF) return 0;
    utf8_append(out, cp);
    // semi counts from after the "&", so the "&" and the semicolon itself add 2: in "&#x41;" semi
    // is 4 and the length 6.
    return semi + 2;
}

// Text as read: references decoded, "\r\n" and "\r" as "\n"; in attribute
// values every tab and line end as a blank.
void decode_into(std::string_view s, bool attribute, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '&') {
            if (const auto n = reference(s, i, out)) {
                // The loop's own ++i takes the last byte of the reference. Decoded characters are
                // not looked at again, so "&amp;lt;" gives "&lt;", and "&#10;" in an attribute
                // stays a line end where a raw one turns into a blank.
                i += n - 1;
                continue;
            }
            out.push_back(c);
        } else if (c == '\r') {
            out.push_back(attribute ? ' ' : '\n');
            // A "\r\n" pair counts as one line end. It cannot be split between two calls, since
            // callers pass a whole text run or attribute value.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (attribute && (c == '\n' || c == '\t')) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

std::string XmlPullParser::attribute_value(std::string_view raw) {
    std::string out;
    decode_into(raw, true, out);
    return out;
}

std::string_view XmlPullParser::local_name() const {
    const auto colon = name_.rfind(':');
    return colon == npos ? name_ : name_.substr(colon + 1);
}

void XmlPullParser::feed(std::string_view bytes) {
    // Drops the bytes already turned into events, so the buffer holds little more than the
    // unfinished token and the new piece. scan_ is never behind pos_ here and moves with it: 100
    // and 130 become 0 and 30.
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
    }
    buffer_.append(bytes);
}

XmlPullParser::Event XmlPullParser::fail(std::string what) {
    // Sticky: every later next() returns the error again, and the message stays readable through
    // error().
    failed_ = true;
    error_ = std::move(what);
    return Event::error;
}

std::size_t XmlPullParser::token_end() {
    const std::string_view b(buffer_);
    const std::string_view rest = b.substr(pos_);
    if (rest.front() != '<') {
        // Text runs to the next "<"; whether it is blank-only content needs
        // the byte after it.
        const auto lt = b.find('<', std::max(scan_, pos_));
        if (lt == npos || lt + 1 >= b.size()) {
            // Remembers the "<" itself when only the byte after it is lacking, so the next call
            // finds it again at once.
            scan_ = lt == npos ? b.size() : lt;
            return finished_ ? b.size() : npos;
        }
        return lt;
    }
    const auto until = [&](std::string_view close, std::size_t from) -> std::size_t {
        // Steps back by the length of the closing mark, since it may be split between pieces: with
        // "--" at the end of one and ">" at the start of the next, a search from scan_ alone would
        // miss it. The lower bound from keeps the opening mark's own dashes from counting, so
        // "<!-->" does not close itself.
        const auto at = b.find(close, std::max(from, scan_ >= close.size() ? scan_ - close.size() : 0));
        if (at == npos) {
            scan_ = b.size();
            return npos;
        }
        return at + close.size();
    };
    // A piece may end inside the opening mark. "<![CD" must wait, or the tag search below would
    // take a ">" inside the CDATA text for its end; "<!D" fits neither mark and goes on as a
    // DOCTYPE.
    if (rest.size() < 9 && !finished_ && (rest.starts_with("<!") || rest.size() < 2)) {
        // Not enough to tell a comment or CDATA from a DOCTYPE.
        if (std::string_view("<![CDATA[").starts_with(rest) || std::string_view("<!--").starts_with(rest) ||
            rest.size() < 2)
            return npos;
    }
    if (rest.starts_with("<!--")) return until("-->", pos_ + 4);
    if (rest.starts_with("<![CDATA[")) return until("]]>", pos_ + 9);
    if (rest.starts_with("<?")) return until("?>", pos_ + 2);
    // A tag or a DOCTYPE: up to the first ">" outside quotes.
    std::size_t i = std::max(scan_, pos_ + 1);
    for (; i < b.size(); ++i) {
        const char c = b[i];
        if (quote_ != 0) {
            if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '>') {
            quote_ = 0;
            return i + 1;
        }
    }
    scan_ = i;
    return npos;
}

XmlPullParser::Event XmlPullParser::next() {
    if (failed_) return Event::error;
    // The end of a self-closing element comes from the stack alone, without reading the buffer.
    // depth_ is taken before the pop, so start and end report the same depth. The name moves to
    // end_name_ because name_ would otherwise point into the popped entry.
    if (pending_end_) {
        pending_end_ = false;
        depth_ = open_.size();
        end_name_ = std::move(open_.back().name);
        open_.pop_back();
        name_ = end_name_;
        return Event::end;
    }
    for (;;) {
        if (!started_) {
            // Waits for three bytes, the length of the UTF-8 byte-order mark, before deciding
            // whether to skip one.
            if (buffer_.size() < 3 && !finished_) return Event::need_more;
            started_ = true;
            if (buffer_.starts_with("\xEF\xBB\xBF")) pos_ = scan_ = 3;
        }
        if (pos_ >= buffer_.size()) {
            if (!finished_) return Event::need_more;
            // Running out of bytes is a proper end only with every element closed and at least one
            // seen.
            if (!open_.empty()) return fail("end of document inside <" + open_.back().name + ">");
            if (!seen_element_) return fail("no document element");
            return Event::done;
        }
        const std::size_t end = token_end();
        if (end == npos) {
            if (finished_) return fail("unfinished markup at the end of the document");
            return Event::need_more;
        }
        const std::size_t start = pos_;
        // The token counts as consumed before it is parsed, but its bytes stay in buffer_ until
        // the next feed(), which keeps the views made from it valid.
        pos_ = scan_ = end;
        quote_ = 0;
        const std::string_view token = std::string_view(buffer_).substr(start, end - start);

        if (token.front() != '<') {
            bool blank = true;
            for (const char c : token)
                if (!is_space(c)) {
                    blank = false;
                    break;
                }
            if (open_.empty()) continue;  // text outside the document element is no content
            if (blank) {
                // end is at the next "<", so the byte after it tells an end tag. In "<t> </t>" the
                // blank is kept as the only content; in "<r> <c/> </r>" the first blank is
                // followed by a start tag and the second comes after a child, so both are dropped.
                const bool closes_next = end + 1 < buffer_.size() && buffer_[end + 1] == '/';
                if (!closes_next || open_.back().has_child) continue;
            }
            open_.back().has_child = true;
            decode_into(token, false, text_);
            depth_ = open_.size();
            return Event::text;
        }
        if (token.starts_with("<![CDATA[")) {
            if (open_.empty()) return fail("CDATA outside the document element");
            // Cuts the 9 bytes of the opening mark and the 3 of "]]>". References are not decoded
            // in CDATA, and blank-only content is kept.
            const std::string_view raw = token.substr(9, token.size() - 12);
            text_.clear();
            text_.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\r') {
                    text_.push_back('\n');
                    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
                } else {
                    text_.push_back(raw[i]);
                }
            }
            open_.back().has_child = true;
            depth_ = open_.size();
            return Event::text;
        }
        // "<!" would match CDATA as well, so the CDATA branch has to come first. A skipped comment
        // still splits text: "a<!-- -->b" gives two text events.
        if (token.starts_with("<!--") || token.starts_with("<?") || token.starts_with("<!")) continue;
        return tag(start, end);
    }
}

// Parses one whole tag, whose last byte is the ">" found by token_end(). That byte is neither a
// name character nor a blank, so the skipping loops stop there at the latest.
XmlPullParser::Event XmlPullParser::tag(std::size_t start, std::size_t end) {
    const std::string_view t = std::string_view(buffer_).substr(start, end - start);  // "<...>"
    std::size_t i = 1;
    if (t[1] == '/') {
        i = 2;
        while (i < t.size() && is_name_char(t[i])) ++i;
        const std::string_view n = t.substr(2, i - 2);
        while (i < t.size() && is_space(t[i])) ++i;
        // Only blanks may follow the name: "</a >" passes, "</a b>" fails.
        if (n.empty() || i != t.size() - 1) return fail("bad end tag");
        // Names are compared as written, prefix included.
        if (open_.empty() || open_.back().name != n)
            return fail("end tag </" + std::string(n) + "> does not match");
        depth_ = open_.size();
        end_name_ = std::move(open_.back().name);
        open_.pop_back();
        name_ = end_name_;
        return Event::end;
    }
    if (!is_name_start(t[1])) return fail("unrecognised tag");
    while (i < t.size() && is_name_char(t[i])) ++i;
    name_ = t.substr(1, i - 1);
    attributes_.clear();
    bool self_closing = false;
    for (;;) {
        const bool spaced = i < t.size() && is_space(t[i]);
        while (i < t.size() && is_space(t[i])) ++i;
        if (t[i] == '>') break;
        if (t[i] == '/') {
            // The slash must stand directly before the closing ">".
            if (i + 2 != t.size()) return fail("bad start tag");
            self_closing = true;
            break;
        }
        // Attributes need a blank before them, so a="1"b="2" is an error.
        if (!spaced || !is_name_start(t[i])) return fail("bad attribute");
        const std::size_t name_start = i;
        while (i < t.size() && is_name_char(t[i])) ++i;
        const std::string_view attr = t.substr(name_start, i - name_start);
        while (i < t.size() && is_space(t[i])) ++i;
        if (t[i] != '=') return fail("bad attribute");
        ++i;
        while (i < t.size() && is_space(t[i])) ++i;
        const char q = t[i];
        if (q != '"' && q != '\'') return fail("bad attribute");
        // Only the same kind of quote closes the value; the other kind is part of it.
        const auto close = t.find(q, i + 1);
        if (close == npos) return fail("bad attribute");
        attributes_.push_back({attr, t.substr(i + 1, close - i - 1)});
        i = close + 1;
    }
    // Marks the parent before the new element is pushed, so that next() drops blank text following
    // this child.
    if (!open_.empty()) open_.back().has_child = true;
    seen_element_ = true;
    open_.push_back({std::string(name_), false});
    // name_ pointed into buffer_ until now; the copy on the stack outlives the next feed().
    name_ = open_.back().name;
    depth_ = open_.size();
    pending_end_ = self_closing;
    return Event::start;
}

}  // namespace tav::table
