#pragma once
// A strict pull reader of JSON text: the caller asks for the value it expects
// next and either gets it or a JsonError at the byte where the text stops
// making sense. It accepts plain JSON and nothing else (no comments, no
// trailing commas, no NaN, no leading zeros, no raw control characters in
// strings) and refuses to nest deeper than its limit, so no input can make it
// recurse without bound. Nothing is built but the scalars handed out, which
// keeps memory proportional to what the caller keeps.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varn::json {

struct JsonError {
    std::size_t offset = 0;  // byte offset into the text
    std::string message;     // without any position
};

enum class Kind { Null, Boolean, Number, String, Array, Object };

const char* kindName(Kind kind);

struct Number {
    std::string_view text;      // the token as written
    double value = 0;           // correctly rounded
    bool representable = true;  // false when the value overflows or underflows a double
};

class Cursor {
public:
    Cursor(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // Skips white space and tells what kind of value starts there; throws at
    // the end of the text or at a character no value starts with.
    Kind peek();
    // The offset of the value peek() looked at.
    std::size_t offset() const { return pos_; }

    void null();
    bool boolean();
    Number number();
    std::string string();
    void beginObject();
    // Reads the next key and its colon; false when the object has ended.
    bool nextMember(std::string& key);
    // Where the key nextMember() read last starts.
    std::size_t keyOffset() const { return keyOffset_; }
    void beginArray();
    // Whether another item follows; false when the array has ended.
    bool nextItem();
    // Reads past one value of any kind.
    void skip();
    // Only white space may follow.
    void end();

    // 1-based line and column of a byte offset, for messages.
    static void lineAndColumn(std::string_view text, std::size_t offset, int& line, int& column);

private:
    [[noreturn]] void fail(std::size_t at, const std::string& message) const;
    [[noreturn]] void failHere(const std::string& expected) const;
    void skipSpace();
    void push();
    bool atCloser(char closer);
    void expect(char ch, const char* what);
    unsigned hex4();

    std::string_view text_;
    int maxDepth_;
    std::size_t pos_ = 0;
    std::size_t keyOffset_ = 0;
    // Per open container: whether no item has been read from it yet.
    std::vector<bool> first_;
};

// `text` in double quotes, cut after `limit` bytes, with anything outside
// printable ASCII shown as \xNN, so a message that names it stays one line.
std::string quotedForMessage(std::string_view text, std::size_t limit = 40);

}  // namespace varn::json
