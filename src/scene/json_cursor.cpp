/*
 * Reads JSON text in a single forward pass without building a tree: the caller asks for the value
 * it expects, and a mismatch throws a JsonError with the byte offset. Lists and objects are opened
 * with a begin call, then nextItem or nextMember is called until it returns false, with each value
 * read or skipped in between. The stack first_ holds one flag per open list or object, telling
 * whether a comma is due. Once the outermost value is read, end refuses leftover text.
 */
#include "scene/json_cursor.hpp"

#include <cmath>

#include "base/number_text.hpp"

namespace varn::json {

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Printable ASCII is shown in quotes, other bytes in hexadecimal: a line feed becomes "byte \x0a".
// The cast to unsigned keeps bytes from 0x80 up from giving a negative index.
std::string shownCharacter(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7f) return std::string("'") + ch + "'";
    static const char hex[] = "0123456789abcdef";
    return std::string("byte \\x") + hex[byte >> 4] + hex[byte & 15];
}

// Each byte after the first carries six bits: 0xE9 becomes C3 A9. The caller has already joined or
// refused surrogates, so none arrives here, and the largest code it can form is 0x10FFFF.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return "true or false";
        case Kind::Number: return "a number";
        case Kind::String: return "a string";
        case Kind::Array: return "a list [...]";
        case Kind::Object: return "an object {...}";
    }
    return "a value";
}

// The limit counts bytes of the input, not of the result, where an escaped byte takes four
// characters. Cutting inside a UTF-8 sequence does no harm, as its bytes are written out one by
// one.
std::string quotedForMessage(std::string_view text, std::size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += text[i];
        }
    }
    if (text.size() > limit) out += "...";
    return out + "\"";
}

void Cursor::lineAndColumn(std::string_view text, std::size_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// Does not return, and the methods below rely on that: nothing after a failed check needs to
// handle the bad case.
void Cursor::fail(std::size_t at, const std::string& message) const { throw JsonError{at, message}; }

// At the end of the text a truncated file is the likely cause, and saying so
// helps more than naming what was expected alone.
void Cursor::failHere(const std::string& expected) const {
    if (pos_ >= text_.size()) {
        if (text_.find_first_not_of(" \t\r\n") == std::string_view::npos) fail(pos_, "the file is empty");
        fail(pos_, "the file ends too early (cut short?): expected " + expected);
    }
    fail(pos_, "expected " + expected + ", found " + shownCharacter(text_[pos_]));
}

void Cursor::skipSpace() {
    while (pos_ < text_.size()) {
        const char ch = text_[pos_];
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') return;
        ++pos_;
    }
}

// Moves past white space but not into the value, so it can be called repeatedly. The kind is
// judged by the first character alone; a word such as "tax" counts as Boolean here and is refused
// by boolean().
Kind Cursor::peek() {
    skipSpace();
    if (pos_ < text_.size()) {
        const char ch = text_[pos_];
        if (ch == '{') return Kind::Object;
        if (ch == '[') return Kind::Array;
        if (ch == '"') return Kind::String;
        if (ch == '-' || isDigit(ch)) return Kind::Number;
        if (ch == 't' || ch == 'f') return Kind::Boolean;
        if (ch == 'n') return Kind::Null;
    }
    failHere("a value");
}

void Cursor::expect(char ch, const char* what) {
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != ch) failHere(what);
    ++pos_;
}

void Cursor::null() {
    peek();
    // The preceding peek has skipped white space and left pos_ inside the text; substr shortens
    // itself near the end, so a cut-off word just compares unequal. Letters directly after the
    // word stay unread and fail at the next step.
    if (text_.substr(pos_, 4) != "null") failHere("null");
    pos_ += 4;
}

bool Cursor::boolean() {
    peek();
    if (text_.substr(pos_, 4) == "true") {
        pos_ += 4;
        return true;
    }
    if (text_.substr(pos_, 5) == "false") {
        pos_ += 5;
        return false;
    }
    failHere("true or false");
}

Number Cursor::number() {
    peek();
    const std::size_t start = pos_;
    // Takes one digit or more, so "-", "1." and "1e" are refused at the place where the digit is
    // missing.
    auto digits = [&] {
        if (pos_ >= text_.size() || !isDigit(text_[pos_])) failHere("a digit");
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused with the offset of the
    // number's start.
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && isDigit(text_[pos_]))
            fail(start, "a number may not start with 0 followed by more digits");
    } else {
        digits();
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        digits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        digits();
    }
    Number n;
    n.text = text_.substr(start, pos_ - start);
    // Correctly rounded and blind to the locale; the grammar above is a
    // subset of what it reads.
    n.representable = readDouble(n.text, n.value);
    // A well-formed number that readDouble cannot turn into a double is no error here; the caller
    // learns it from representable and still has the text.
    return n;
}

// Builds the value from the highest digit down: "00e9" gives 0xE9. On a bad digit pos_ still
// stands on it, so the message names that character.
unsigned Cursor::hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) failHere("four hexadecimal digits after \\u");
        const char ch = text_[pos_];
        unsigned digit = 0;
        if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else failHere("four hexadecimal digits after \\u");
        code = code * 16 + digit;
        ++pos_;
    }
    return code;
}

// Returns the text with its escapes decoded and leaves pos_ after the closing quote. The loop ends
// only by that quote or by a throw.
std::string Cursor::string() {
    peek();
    if (text_[pos_] != '"') failHere("a string");
    ++pos_;
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) failHere("the closing '\"' of the string");
        const char ch = text_[pos_];
        if (ch == '"') {
            ++pos_;
            return out;
        }
        // Without the cast, bytes of UTF-8 text could be negative where char is signed and be
        // refused as control characters.
        if (static_cast<unsigned char>(ch) < 0x20)
            fail(pos_, "a control character (" + shownCharacter(ch) + ") inside a string; write it as an escape");
        if (ch != '\\') {
            out += ch;
            ++pos_;
            continue;
        }
        // Kept so that a bad escape is reported at its backslash, although pos_ has moved on by
        // then.
        const std::size_t escape = pos_;
        ++pos_;
        if (pos_ >= text_.size()) failHere("an escape after '\\'");
        const char kind = text_[pos_++];
        switch (kind) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xDC00 && code <= 0xDFFF) fail(escape, "a lone low surrogate \\u escape");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u") fail(escape, "a high surrogate \\u escape without its pair");
                    pos_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail(escape, "a high surrogate \\u escape without its pair");
                    // Each half supplies ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default: fail(escape, "an unknown escape: \\ followed by " + shownCharacter(kind));
        }
    }
}

// Called with pos_ on the opening bracket, which it steps over once the depth is accepted. The
// limit also bounds the recursion in skip.
void Cursor::push() {
    if (static_cast<int>(first_.size()) >= maxDepth_)
        fail(pos_, "lists and objects nest deeper than " + std::to_string(maxDepth_) + " levels");
    first_.push_back(true);
    ++pos_;
}

bool Cursor::atCloser(char closer) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == closer) {
        ++pos_;
        // Dropping the flag makes the enclosing list or object current again, so its next call
        // expects a comma or its own closer.
        first_.pop_back();
        return true;
    }
    return false;
}

void Cursor::beginObject() {
    if (peek() != Kind::Object) failHere("an object {...}");
    push();
}

// Needs an open object, and the previous member's value must have been read or skipped. Repeated
// keys are handed out as they come.
bool Cursor::nextMember(std::string& key) {
    if (first_.back()) {
        if (atCloser('}')) return false;
        first_.back() = false;
    } else {
        if (atCloser('}')) return false;
        expect(',', "',' or '}'");
    }
    skipSpace();
    // After a comma a key is required, so a trailing comma as in {"a":1,} is refused here.
    if (pos_ >= text_.size() || text_[pos_] != '"') failHere("a key in double quotes");
    // Saved before the key is read, since pos_ then moves on to the value.
    keyOffset_ = pos_;
    key = string();
    expect(':', "':' after the key");
    return true;
}

void Cursor::beginArray() {
    if (peek() != Kind::Array) failHere("a list [...]");
    push();
}

// True promises only that a value should follow: for "[1,]" it returns true after the comma, and
// reading the value then fails at the bracket.
bool Cursor::nextItem() {
    if (first_.back()) {
        if (atCloser(']')) return false;
        first_.back() = false;
        return true;
    }
    if (atCloser(']')) return false;
    expect(',', "',' or ']'");
    return true;
}

// Runs the ordinary readers and drops their results, so malformed text is refused inside skipped
// values too.
void Cursor::skip() {
    switch (peek()) {
        case Kind::Null: null(); return;
        case Kind::Boolean: boolean(); return;
        case Kind::Number: number(); return;
        case Kind::String: string(); return;
        case Kind::Array:
            beginArray();
            while (nextItem()) skip();
            return;
        case Kind::Object: {
            beginObject();
            std::string key;
            while (nextMember(key)) skip();
            return;
        }
    }
}

// White space may follow the last value; the first other character is reported.
void Cursor::end() {
    skipSpace();
    if (pos_ < text_.size()) fail(pos_, "more text after the end of the scene: " + shownCharacter(text_[pos_]));
}

}  // namespace varn::json
