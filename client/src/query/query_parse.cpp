/*
 * Turns the text of one statement into a Statement tree, or into an error that says what was
 * expected and where. The Lexer cuts the text into tokens and keeps no position of its own, so the
 * Parser can look ahead with a copy of its offset. The Parser holds one current token and descends
 * through the grammar by recursion, one method per construct. Failure travels back as false, and
 * the first error recorded in the shared ParseError stays. Names, column types and values are not
 * matched against real tables here.
 */
#include "query_parse.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace vyn {

namespace {

// A lexing error is a token like the others, so it is reported when the parser reaches it; a
// syntax error earlier in the text comes first.
enum class Tok {
    End,
    Word,     // bare identifier or keyword
    Quoted,   // "identifier"
    Dollar,   // $timestamp, $table
    Integer,  // text in `text`, value in `i`
    Double,   // value in `d`
    String,   // 'text', unescaped in `text`
    Hex,      // x'...', decoded in `text`
    TimeLit,  // value in `t`
    Duration, // nanoseconds in `i`
    Punct,    // ( ) , * = != <> < <= > >= + ;
    Bad,      // a lexing error; `text` says why
};

// Position and length delimit the token in the source, which lets error messages quote the text as
// typed rather than the unescaped value.
struct Token {
    Tok kind = Tok::End;
    std::size_t position = 0;
    std::size_t length = 0;
    std::string text;
    int64_t i = 0;
    double d = 0;
    Time t;
};

// Bounds keep the recursion of parsing, evaluating and freeing a condition
// shallow whatever the text.
constexpr int kMaxDepth = 64;
// Counts calls of negation(), so each NOT and each parenthesis uses up a term as well as each
// comparison. This also bounds a long AND or OR chain, whose tree grows one level to the left per
// operator without adding to the parsing depth.
constexpr int kMaxTerms = 1024;

// Bare words that name() refuses; quoting makes them usable. IF, EXISTS, RANGE, BUCKET, ASC, DESC
// and now are absent, so they remain valid bare names and get their special meaning from their
// place in the statement.
const char *const kReserved[] = {"SELECT", "FROM",   "WHERE", "IN",   "GROUP",  "ORDER", "BY",
                                 "LIMIT",  "OFFSET", "AND",   "OR",   "NOT",    "IS",    "NULL",
                                 "AS",     "CREATE", "TABLE", "DROP", "INSERT", "INTO",  "VALUES"};

struct Unit {
    const char *name;
    int64_t nanos;
};

// Units are compared exactly, case included, unlike keywords and type names: 10s is a duration and
// 10S is an error.
const Unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"ms", 1000000},
    {"s", 1000000000},
    {"min", 60LL * 1000000000},
    {"h", 3600LL * 1000000000},
    {"d", 86400LL * 1000000000},
    {"w", 7 * 86400LL * 1000000000},
};

struct TypeName {
    const char *name;
    int32_t type;
};

const TypeName kTypes[] = {{"DOUBLE", VYN_POINT_DOUBLE},
                           {"INT64", VYN_POINT_INT64},
                           {"BLOB", VYN_POINT_BLOB},
                           {"STRING", VYN_POINT_STRING},
                           {"TIMESTAMP", VYN_POINT_TIMESTAMP}};

struct FunctionName {
    const char *name;
    Aggregate function;
};

// These lowercase spellings also form the default result name, so SUM(temp) yields a column called
// sum(temp).
const FunctionName kFunctions[] = {{"count", Aggregate::Count}, {"sum", Aggregate::Sum},
                                   {"min", Aggregate::Min},     {"max", Aggregate::Max},
                                   {"avg", Aggregate::Avg},     {"first", Aggregate::First},
                                   {"last", Aggregate::Last}};

// Compares without regard to case. The casts to unsigned char are needed because toupper is
// undefined for negative values, which bytes above 0x7F have where char is signed.
bool same_word(std::string_view a, const char *b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (std::toupper(static_cast<unsigned char>(a[k])) !=
            std::toupper(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    return true;
}

bool is_reserved(std::string_view word) {
    for (const char *reserved : kReserved) {
        if (same_word(word, reserved)) {
            return true;
        }
    }
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool starts_identifier(char c) {
    return is_letter(c) || c == '_';
}
// Dots and hyphens belong to a bare name, so cpu.load-1 is one word and not a subtraction.
bool continues_identifier(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '-';
}
int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Counts years from March, which puts the leap day at the end of the year: January and
    // February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down. January
    // of year 0 becomes year -1 and falls in era -1 with yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day of the March-based year. The fraction gives the days before each month: 0 for March,
    // 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468
    // gives 0.
    return era * 146097 + doe - 719468;
}

// The month must be 1 to 12, since it indexes the table; lex_time tests that before calling. 2000
// is a leap year, 1900 is not.
int days_in_month(int64_t y, int64_t m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Holds just a view, so the query text must outlive the lexer. Every method is const and the
// offset belongs to the caller, which is what makes lookahead cheap.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Skips white space, reads one token and leaves pos just behind it. At the end of the text it
    // returns End, however often it is called.
    Token next(std::size_t &pos) const {
        while (pos < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos]))) {
            ++pos;
        }
        Token token;
        token.position = pos;
        if (pos >= text_.size()) {
            token.kind = Tok::End;
            return token;
        }
        char c = text_[pos];
        std::size_t start = pos;
        // Must come before the identifier test, because x is also a letter: x'4F' would otherwise
        // split into a word and a string.
        if ((c == 'x' || c == 'X') && at(pos + 1) == '\'') {
            lex_hex(pos, token);
        } else if (starts_identifier(c)) {
            while (pos < text_.size() && continues_identifier(text_[pos])) {
                ++pos;
            }
            token.kind = Tok::Word;
            token.text.assign(text_.substr(start, pos - start));
        } else if (c == '"') {
            lex_quoted(pos, '"', Tok::Quoted, token);
        } else if (c == '\'') {
            lex_quoted(pos, '\'', Tok::String, token);
        } else if (c == '$') {
            // Any name after the dollar sign is accepted, even an empty one, and the sign stays in
            // the text. Which names mean something is decided later.
            ++pos;
            while (pos < text_.size() &&
                   (is_letter(text_[pos]) || is_digit(text_[pos]) || text_[pos] == '_')) {
                ++pos;
            }
            token.kind = Tok::Dollar;
            token.text.assign(text_.substr(start, pos - start));
        } else if (is_digit(c) || (c == '-' && is_digit(at(pos + 1)))) {
            // A minus sign belongs to the number when a digit follows directly. Any other minus
            // that starts a token goes to lex_punct, which rejects it.
            lex_number(pos, token);
        } else {
            lex_punct(pos, token);
        }
        token.length = pos - start;
        return token;
    }

  private:
    // Yields a zero byte past the end, which matches no digit, letter or quote, so the scanners
    // can peek ahead without testing the length.
    char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

    void bad(Token &token, std::string why) const {
        token.kind = Tok::Bad;
        token.text = std::move(why);
    }

    // Reads up to the closing quote and undoubles quotes on the way: 'it''s' becomes it's. A
    // backslash has no special meaning, and line breaks are kept.
    void lex_quoted(std::size_t &pos, char quote, Tok kind, Token &token) const {
        std::size_t start = pos++;
        std::string value;
        while (true) {
            if (pos >= text_.size()) {
                bad(token, std::string(kind == Tok::String ? "unterminated string"
                                                           : "unterminated quoted name") +
                               " starting at position " + std::to_string(start));
                return;
            }
            char c = text_[pos++];
            if (c == quote) {
                // A second quote right behind the first means the text goes on. At the end of the
                // text at() returns a zero byte, so the quote closes the value.
                if (at(pos) != quote) {
                    break;
                }
                ++pos; // a doubled quote stands for one
            }
            value.push_back(c);
        }
        token.kind = kind;
        token.text = std::move(value);
    }

    // Decodes two digits into one byte, so x'4F6b' gives the bytes 0x4F and 0x6B, and x'' gives an
    // empty value. Spaces between the digits are an error.
    void lex_hex(std::size_t &pos, Token &token) const {
        std::size_t start = pos;
        pos += 2;
        std::string value;
        while (pos < text_.size() && text_[pos] != '\'') {
            int high = hex_value(text_[pos]);
            int low = hex_value(at(pos + 1));
            if (high < 0 || low < 0 || at(pos + 1) == '\'') {
                bad(token,
                    "expected pairs of hexadecimal digits in the blob starting at position " +
                        std::to_string(start));
                // Gives up on the rest of the text, since the place where the broken blob ends is
                // not known.
                pos = text_.size();
                return;
            }
            value.push_back(static_cast<char>(high * 16 + low));
            pos += 2;
        }
        if (pos >= text_.size()) {
            bad(token, "unterminated blob starting at position " + std::to_string(start));
            return;
        }
        ++pos;
        token.kind = Tok::Hex;
        token.text = std::move(value);
    }

    // Reads exactly `count` digits; false if they are not there.
    bool digits(std::size_t &pos, int count, int64_t &value) const {
        value = 0;
        for (int k = 0; k < count; ++k) {
            if (!is_digit(at(pos))) {
                return false;
            }
            value = value * 10 + (text_[pos++] - '0');
        }
        return true;
    }

    // Four digits, a hyphen and one more digit are enough to commit to a time. A slip such as
    // 2026-1-5 is then reported as a bad date and not as a bad number or duration.
    bool looks_like_date(std::size_t pos) const {
        return is_digit(at(pos)) && is_digit(at(pos + 1)) && is_digit(at(pos + 2)) &&
               is_digit(at(pos + 3)) && at(pos + 4) == '-' && is_digit(at(pos + 5));
    }

    // Accepts a date alone, meaning midnight UTC, or a date with a time of day that must end in Z.
    // Other zone offsets are refused.
    void lex_time(std::size_t &pos, Token &token) const {
        std::size_t start = pos;
        int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
        auto fail = [&](const char *why) {
            bad(token,
                std::string(why) + " in the time starting at position " + std::to_string(start));
            // Moves on to the next space, comma or closing parenthesis, so that the bad token
            // covers the whole literal.
            while (pos < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos])) &&
                   text_[pos] != ',' && text_[pos] != ')') {
                ++pos;
            }
        };
        if (!digits(pos, 4, year) || at(pos++) != '-' || !digits(pos, 2, month) ||
            at(pos++) != '-' || !digits(pos, 2, day)) {
            return fail("expected YYYY-MM-DD");
        }
        // The month is tested first because days_in_month may not be called with one outside 1 to
        // 12.
        if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
            return fail("invalid date");
        }
        if (at(pos) == 'T') {
            ++pos;
            if (!digits(pos, 2, hour) || at(pos++) != ':' || !digits(pos, 2, minute) ||
                at(pos++) != ':' || !digits(pos, 2, second)) {
                return fail("expected HH:MM:SS");
            }
            // A leap second written as 60 is refused too.
            if (hour > 23 || minute > 59 || second > 59) {
                return fail("invalid time of day");
            }
            if (at(pos) == '.') {
                ++pos;
                int count = 0;
                // The first digit of the fraction is worth 100000000 ns and each further one a
                // tenth of that: .25 adds 200000000 and 50000000. A tenth digit would be finer
                // than a nanosecond, hence the limit of nine.
                int64_t scale = 100000000;
                while (is_digit(at(pos))) {
                    if (++count > 9) {
                        return fail("more than 9 digits of fraction");
                    }
                    nanos += (text_[pos++] - '0') * scale;
                    scale /= 10;
                }
                if (count == 0) {
                    return fail("expected digits after '.'");
                }
            }
            if (at(pos) != 'Z') {
                return fail("expected 'Z'");
            }
            ++pos;
        }
        // Stops a literal from running into more text, as in 2026-12-22x.
        if (continues_identifier(at(pos))) {
            return fail("unexpected character");
        }
        token.kind = Tok::TimeLit;
        token.t.seconds =
            days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        // The fraction counts forward from the whole second, also before 1970:
        // 1969-12-31T23:59:59.5Z is -1 seconds and 500000000 nanoseconds.
        token.t.nanoseconds = nanos;
    }

    void lex_number(std::size_t &pos, Token &token) const {
        // Dates also begin with digits, so they must be singled out before the digits are read as
        // a number.
        if (looks_like_date(pos)) {
            return lex_time(pos, token);
        }
        std::size_t start = pos;
        if (text_[pos] == '-') {
            ++pos;
        }
        bool is_double = false;
        while (is_digit(at(pos))) {
            ++pos;
        }
        // The dot counts as a decimal point when a digit follows it, so 1.5 is a double and 1. is
        // not.
        if (at(pos) == '.' && is_digit(at(pos + 1))) {
            is_double = true;
            ++pos;
            while (is_digit(at(pos))) {
                ++pos;
            }
        }
        // An e counts as an exponent when digits follow, with or without a sign. Otherwise it is
        // left over and read as the start of a unit.
        if ((at(pos) == 'e' || at(pos) == 'E') &&
            (is_digit(at(pos + 1)) ||
             ((at(pos + 1) == '+' || at(pos + 1) == '-') && is_digit(at(pos + 2))))) {
            is_double = true;
            // Passes the e and the sign, or the e and the first digit; the loop takes whatever
            // digits remain.
            pos += 2;
            while (is_digit(at(pos))) {
                ++pos;
            }
        }
        std::string_view number = text_.substr(start, pos - start);
        std::string_view unit;
        std::size_t unit_start = pos;
        // Letters touching the digits are taken as a unit, so 10s is one token while 10 s is a
        // number and a word.
        while (is_letter(at(pos))) {
            ++pos;
        }
        unit = text_.substr(unit_start, pos - unit_start);
        if (!unit.empty() || continues_identifier(at(pos))) {
            while (continues_identifier(at(pos))) {
                ++pos;
            }
            return lex_duration(number, unit, is_double, start, token);
        }
        token.text.assign(number);
        if (is_double) {
            // from_chars ignores the locale, so the decimal point is a dot everywhere. It reports
            // a value too large for a double, such as 1e999, as an error instead of returning
            // infinity.
            auto parsed = std::from_chars(number.data(), number.data() + number.size(), token.d);
            if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
                return bad(token, "number out of range at position " + std::to_string(start));
            }
            token.kind = Tok::Double;
            return;
        }
        // The sign is parsed together with the digits, which lets the smallest int64_t through;
        // negating a parsed positive value could not produce it.
        auto parsed = std::from_chars(number.data(), number.data() + number.size(), token.i);
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
            return bad(token, "integer out of range at position " + std::to_string(start));
        }
        token.kind = Tok::Integer;
    }

    void lex_duration(std::string_view number, std::string_view unit, bool is_double,
                      std::size_t start, Token &token) const {
        const Unit *found = nullptr;
        for (const Unit &u : kUnits) {
            if (unit == u.name) {
                found = &u;
            }
        }
        // Fractions and negative lengths are refused: one and a half hours is written 90min, not
        // 1.5h.
        if (found == nullptr || is_double || number[0] == '-') {
            return bad(token, "expected a duration such as 10s (units ns, us, ms, s, min, h, d, "
                              "w) at position " +
                                  std::to_string(start));
        }
        int64_t count = 0;
        auto parsed = std::from_chars(number.data(), number.data() + number.size(), count);
        // Dividing the limit by the unit tests for overflow before the product is formed. With
        // weeks the quotient is 15250, so 15250w passes and 15251w is out of range. Zero is
        // refused as well, so a Duration token is positive.
        if (parsed.ec != std::errc() || count == 0 ||
            count > std::numeric_limits<int64_t>::max() / found->nanos) {
            return bad(token, "duration out of range at position " + std::to_string(start));
        }
        token.kind = Tok::Duration;
        token.i = count * found->nanos;
    }

    void lex_punct(std::size_t &pos, Token &token) const {
        // Two-character operators come first because the first match wins; otherwise <= would be
        // read as < followed by =.
        static const char *const kPuncts[] = {"!=", "<>", "<=", ">=", "(", ")", ",",
                                              "*",  "=",  "<",  ">",  "+", ";"};
        for (const char *punct : kPuncts) {
            std::size_t n = std::strlen(punct);
            if (text_.substr(pos, n) == punct) {
                token.kind = Tok::Punct;
                token.text = punct;
                pos += n;
                return;
            }
        }
        std::size_t start = pos++;
        bad(token, "unexpected character " + quote_text(text_.substr(start, 1)) + " at position " +
                       std::to_string(start));
    }

    std::string_view text_;
};

// Keeps one invariant between calls: token_ is the current, unconsumed token and pos_ is the
// offset just behind it. Methods that require something record an error before they return false;
// word() and punct() merely test, and return false without one.
class Parser {
  public:
    // The error must hold VYN_SUCCESS on entry, as fail() and fail_at() write nothing over an
    // earlier error. The text and the error object must outlive the parser.
    Parser(std::string_view text, const Time &now, ParseError &error)
        : text_(text), lexer_(text), now_(now), error_(error) {
        advance();
    }

    // Each branch fills a local statement and moves it out once it has parsed. When text left over
    // at the end causes the failure, out has already been replaced, so callers must go by the
    // return value.
    bool statement(Statement &out) {
        if (word("SELECT")) {
            SelectStatement select;
            if (!parse_select(select)) {
                return false;
            }
            out = std::move(select);
        } else if (word("CREATE")) {
            CreateStatement create;
            if (!parse_create(create)) {
                return false;
            }
            out = std::move(create);
        } else if (word("DROP")) {
            DropStatement drop;
            if (!expect_word("TABLE")) {
                return false;
            }
            if (is_word("IF") && next_is_word("EXISTS")) {
                advance();
                advance();
                drop.if_exists = true;
            }
            if (!name(drop.table, "a table name")) {
                return false;
            }
            out = std::move(drop);
        } else if (word("INSERT")) {
            InsertStatement insert;
            if (!parse_insert(insert)) {
                return false;
            }
            out = std::move(insert);
        } else {
            return fail("SELECT, CREATE, DROP or INSERT");
        }
        // One closing semicolon is optional, hence the ignored result. Anything after it, a second
        // statement included, is an error.
        punct(";");
        if (token_.kind != Tok::End) {
            return fail("the end of the query");
        }
        return true;
    }

  private:
    void advance() { token_ = lexer_.next(pos_); }

    // Sets the error for what was expected at the current token.
    bool fail(const std::string &expected) {
        // Keeps the first error, which is the one nearest the cause, when callers further up fail
        // in turn.
        if (error_.code != VYN_SUCCESS) {
            return false;
        }
        error_.code = VYN_INVALID_QUERY;
        // A lexing error explains itself better than a list of what was expected, so its own
        // message wins.
        if (token_.kind == Tok::Bad) {
            error_.message = token_.text;
            return false;
        }
        std::string found = token_.kind == Tok::End
                                ? std::string("the end of the query")
                                : quote_text(text_.substr(token_.position, token_.length));
        error_.message = "expected " + expected + " at position " +
                         std::to_string(token_.position) + ", found " + found;
        return false;
    }

    // For text that is well formed but not allowed. The position is passed in because the parser
    // has often moved past the offending part by then.
    bool fail_at(std::size_t position, const std::string &why) {
        if (error_.code == VYN_SUCCESS) {
            error_.code = VYN_INVALID_QUERY;
            error_.message = why + " at position " + std::to_string(position);
        }
        return false;
    }

    // Matches bare words alone, so a quoted "select" is a name and not a keyword.
    bool is_word(const char *keyword) const {
        return token_.kind == Tok::Word && same_word(token_.text, keyword);
    }
    bool is_punct(const char *p) const { return token_.kind == Tok::Punct && token_.text == p; }

    // Consumes the keyword if it is there. A false result leaves the token and the error
    // untouched, which makes this the test for optional clauses.
    bool word(const char *keyword) {
        if (!is_word(keyword)) {
            return false;
        }
        advance();
        return true;
    }
    bool punct(const char *p) {
        if (!is_punct(p)) {
            return false;
        }
        advance();
        return true;
    }
    bool expect_word(const char *keyword) { return word(keyword) || fail(keyword); }

    // Whether the token after the current one is that keyword: IF opens
    // IF [NOT] EXISTS only so, and is a table's name otherwise.
    bool next_is_word(const char *keyword) const {
        // Works on a copy of the offset, so the current token and pos_ stay as they are.
        std::size_t position = pos_;
        Token next = lexer_.next(position);
        return next.kind == Tok::Word && same_word(next.text, keyword);
    }
    bool expect_punct(const char *p) { return punct(p) || fail(std::string("'") + p + "'"); }

    // A table, column or result name: a bare identifier that is no
    // reserved word, or a quoted one.
    bool name(ColumnRef &out, const char *what) {
        // A quoted name may be a reserved word or even empty. Empty names pass here, and
        // parse_create refuses them for columns.
        bool bare = token_.kind == Tok::Word && !is_reserved(token_.text);
        if (!bare && token_.kind != Tok::Quoted) {
            return fail(what);
        }
        out.name = token_.text;
        out.position = token_.position;
        advance();
        return true;
    }

    // Takes any dollar name without checking which one it is, and otherwise an ordinary name.
    bool column(ColumnRef &out) {
        if (token_.kind == Tok::Dollar) {
            out.name = token_.text;
            out.position = token_.position;
            advance();
            return true;
        }
        return name(out, "a column name");
    }

    // Strings and hex blobs both become Bytes, so the difference between the two spellings is lost
    // from here on.
    bool literal(Literal &out) {
        out.position = token_.position;
        switch (token_.kind) {
        case Tok::Integer:
            out.kind = Literal::Int;
            out.i = token_.i;
            break;
        case Tok::Double:
            out.kind = Literal::Double;
            out.d = token_.d;
            break;
        case Tok::String:
        case Tok::Hex:
            out.kind = Literal::Bytes;
            out.bytes = token_.text;
            break;
        case Tok::TimeLit:
            out.kind = Literal::Timestamp;
            out.t = token_.t;
            break;
        case Tok::Word:
            if (is_word("NULL")) {
                out.kind = Literal::Null;
            } else if (is_word("now")) {
                out.kind = Literal::Timestamp;
                // Uses the time handed to the parser rather than the clock, so every now in a
                // statement is the same instant.
                out.t = now_;
            } else {
                return fail("a value");
            }
            break;
        default:
            return fail("a value");
        }
        advance();
        return true;
    }

    // Narrower than literal(): range bounds cannot be NULL, numbers or strings.
    bool time_value(Time &out) {
        if (token_.kind == Tok::TimeLit) {
            out = token_.t;
        } else if (is_word("now")) {
            out = now_;
        } else {
            return fail("a time such as 2026-12-22T10:15:30Z, 2026-12-22 or now");
        }
        advance();
        return true;
    }

    bool duration(int64_t &nanos, const char *what) {
        if (token_.kind != Tok::Duration) {
            return fail(what);
        }
        nanos = token_.i;
        advance();
        return true;
    }

    bool parse_create(CreateStatement &out) {
        if (!expect_word("TABLE")) {
            return false;
        }
        // IF needs NOT behind it to open the clause; CREATE TABLE if (...) makes a table called
        // if.
        if (is_word("IF") && next_is_word("NOT")) {
            advance();
            if (!word("NOT") || !expect_word("EXISTS")) {
                return false;
            }
            out.if_not_exists = true;
        }
        if (!name(out.table, "a table name") || !expect_punct("(")) {
            return false;
        }
        do {
            ColumnRef column;
            if (!name(column, "a column name")) {
                return false;
            }
            if (token_.kind != Tok::Word) {
                return fail("a column type (DOUBLE, INT64, BLOB, STRING or TIMESTAMP)");
            }
            const TypeName *type = nullptr;
            for (const TypeName &t : kTypes) {
                if (same_word(token_.text, t.name)) {
                    type = &t;
                }
            }
            if (type == nullptr) {
                return fail("a column type (DOUBLE, INT64, BLOB, STRING or TIMESTAMP)");
            }
            // Just a quoted name can be caught here, since a bare word is not empty and cannot
            // start with a dollar sign. The sign is kept for names such as $timestamp.
            if (column.name.empty() || column.name[0] == '$') {
                return fail_at(column.position, "a column name must be non-empty and not "
                                                "start with '$'");
            }
            // Names are compared with case, so Temp and temp are two different columns.
            for (const ColumnDef &def : out.columns) {
                if (def.name == column.name) {
                    return fail_at(column.position,
                                   "column " + quote_text(column.name) + " is named twice");
                }
            }
            out.columns.push_back(ColumnDef{column.name, type->type});
            advance();
        } while (punct(","));
        if (!expect_punct(")")) {
            return false;
        }
        // Read as a clause only here, so BUCKET stays a name elsewhere.
        if (word("BUCKET")) {
            // Saved before duration() moves on, so the error points at the length itself.
            std::size_t position = token_.position;
            if (!duration(out.bucket_nanos, "a bucket length such as 1h")) {
                return false;
            }
            // The length is counted in whole seconds even when written in a finer unit: 2000ms is
            // accepted and 1500ms is not.
            if (out.bucket_nanos % kNanosPerSecond != 0) {
                return fail_at(position, "a bucket length must be whole seconds");
            }
        }
        return true;
    }

    // Reads the column list once and then one or more rows. The column list may contain dollar
    // names, unlike the one in parse_create.
    bool parse_insert(InsertStatement &out) {
        if (!expect_word("INTO") || !name(out.table, "a table name") || !expect_punct("(")) {
            return false;
        }
        do {
            ColumnRef ref;
            if (!column(ref)) {
                return false;
            }
            out.columns.push_back(std::move(ref));
        } while (punct(","));
        if (!expect_punct(")") || !expect_word("VALUES")) {
            return false;
        }
        do {
            std::size_t row_position = token_.position;
            if (!expect_punct("(")) {
                return false;
            }
            std::vector<Literal> row;
            do {
                Literal value;
                if (!literal(value)) {
                    return false;
                }
                row.push_back(std::move(value));
            } while (punct(","));
            if (!expect_punct(")")) {
                return false;
            }
            // Checked for each row as it is read, so every stored row has one literal per listed
            // column, in the same order. The error points at the row's opening parenthesis.
            if (row.size() != out.columns.size()) {
                return fail_at(row_position, "the row has " + std::to_string(row.size()) +
                                                 " values for " +
                                                 std::to_string(out.columns.size()) + " columns");
            }
            out.rows.push_back(std::move(row));
        } while (punct(","));
        return true;
    }

    bool select_item(SelectItem &item) {
        item.position = token_.position;
        if (token_.kind == Tok::Word && !is_reserved(token_.text)) {
            // A word is a function if an opening parenthesis follows, so a column may still be
            // called count or first. The lookahead uses a copy of the offset.
            std::size_t after = pos_;
            Token following = lexer_.next(after);
            if (following.kind == Tok::Punct && following.text == "(") {
                const FunctionName *function = nullptr;
                for (const FunctionName &f : kFunctions) {
                    if (same_word(token_.text, f.name)) {
                        function = &f;
                    }
                }
                if (function == nullptr) {
                    return fail("a column or one of count, sum, min, max, avg, first, last");
                }
                item.function = function->function;
                // The two steps pass the function name and the parenthesis already seen by the
                // lookahead.
                advance();
                advance();
                if (punct("*")) {
                    if (item.function != Aggregate::Count) {
                        return fail_at(item.position, "only count takes *");
                    }
                    item.all_rows = true;
                } else if (!column(item.column)) {
                    return false;
                }
                if (!expect_punct(")")) {
                    return false;
                }
                // Built from the table's spelling and the bare column name, so Max( "temp" ) is
                // also named max(temp).
                item.name = std::string(function->name) + "(" +
                            (item.all_rows ? "*" : item.column.name) + ")";
            } else if (!column(item.column)) {
                return false;
            } else {
                item.name = item.column.name;
            }
        } else if (!column(item.column)) {
            return false;
        } else {
            item.name = item.column.name;
        }
        if (word("AS")) {
            ColumnRef alias;
            if (!name(alias, "a result column name")) {
                return false;
            }
            item.name = alias.name;
        }
        return true;
    }

    // Clauses are tried once each in a fixed order: IN RANGE, WHERE, GROUP BY, ORDER BY, LIMIT.
    // One out of place is left unread, and statement() reports it as text where the query should
    // end.
    bool parse_select(SelectStatement &out) {
        if (punct("*")) {
            out.star = true;
        } else {
            do {
                SelectItem item;
                if (!select_item(item)) {
                    return false;
                }
                out.items.push_back(std::move(item));
            } while (punct(","));
        }
        if (!expect_word("FROM")) {
            return false;
        }
        do {
            ColumnRef table;
            if (!name(table, "a table name")) {
                return false;
            }
            out.tables.push_back(std::move(table));
        } while (punct(","));
        if (is_word("IN")) {
            out.has_range = true;
            // The position is taken before the keyword is consumed, which is why this tests with
            // is_word() and not word().
            out.range_position = token_.position;
            advance();
            if (!expect_word("RANGE") || !expect_punct("(") || !time_value(out.from) ||
                !expect_punct(",")) {
                return false;
            }
            if (punct("+")) {
                int64_t nanos = 0;
                std::size_t position = token_.position;
                if (!duration(nanos, "a duration such as 1h")) {
                    return false;
                }
                // A relative end is turned into a fixed time at once: RANGE(2026-12-22, +1h) ends
                // at 2026-12-22T01:00:00Z. Later stages see two plain times whichever form was
                // written.
                if (!from_nanos(to_nanos(out.from) + nanos, out.to)) {
                    return fail_at(position, "the end of the range is out of range");
                }
            } else if (!time_value(out.to)) {
                return false;
            }
            if (!expect_punct(")")) {
                return false;
            }
        }
        if (word("WHERE")) {
            // Without WHERE the pointer is left as it was, which is null for a new statement.
            if (!condition(out.where, 0)) {
                return false;
            }
        }
        if (is_word("GROUP")) {
            out.group_position = token_.position;
            advance();
            if (!expect_word("BY") || !duration(out.group_nanos, "a duration such as 1h")) {
                return false;
            }
        }
        if (word("ORDER")) {
            if (!expect_word("BY")) {
                return false;
            }
            if (token_.kind != Tok::Dollar || token_.text != "$timestamp") {
                return fail("$timestamp");
            }
            advance();
            // Set as soon as ORDER BY is read, so ascending holds when neither ASC nor DESC
            // follows.
            out.order = SelectStatement::Ascending;
            if (word("DESC")) {
                out.order = SelectStatement::Descending;
            } else {
                // ASC changes nothing and may be left out, so the result is ignored.
                word("ASC");
            }
        }
        if (word("LIMIT")) {
            if (!count(out.limit)) {
                return false;
            }
            out.has_limit = true;
            // OFFSET is read inside the LIMIT clause and cannot stand without it.
            if (word("OFFSET") && !count(out.offset)) {
                return false;
            }
        }
        return true;
    }

    bool count(uint64_t &out) {
        if (token_.kind != Tok::Integer || token_.i < 0) {
            return fail("a count of rows (0 or more)");
        }
        out = static_cast<uint64_t>(token_.i);
        advance();
        return true;
    }

    // OR binds loosest because its operands are whole conjunctions: a = 1 OR b = 2 AND c = 3
    // becomes Or(a, And(b, c)).
    bool condition(std::unique_ptr<Condition> &out, int depth) {
        if (!conjunction(out, depth)) {
            return false;
        }
        while (word("OR")) {
            auto node = std::make_unique<Condition>();
            node->kind = Condition::Or;
            // The tree built so far becomes the left child, so a chain groups from the left: a OR
            // b OR c is Or(Or(a, b), c).
            node->left = std::move(out);
            if (!conjunction(node->right, depth)) {
                return false;
            }
            out = std::move(node);
        }
        return true;
    }

    // Joins negations in the same left-leaning way, one level tighter than OR.
    bool conjunction(std::unique_ptr<Condition> &out, int depth) {
        if (!negation(out, depth)) {
            return false;
        }
        while (word("AND")) {
            auto node = std::make_unique<Condition>();
            node->kind = Condition::And;
            node->left = std::move(out);
            if (!negation(node->right, depth)) {
                return false;
            }
            out = std::move(node);
        }
        return true;
    }

    // Reads one operand: a NOT, a parenthesised condition, an IS test or a comparison. A
    // comparison needs the column on the left, so 5 < a is refused.
    bool negation(std::unique_ptr<Condition> &out, int depth) {
        // Tested before any recursion. NOT (a = 1) uses three terms and reaches depth 2; terms_
        // runs on over the whole condition, while depth falls back when a group closes.
        if (depth >= kMaxDepth || ++terms_ > kMaxTerms) {
            return fail_at(token_.position, "the condition nests too deeply or is too long");
        }
        if (word("NOT")) {
            out = std::make_unique<Condition>();
            out->kind = Condition::Not;
            // Recursing here rather than into condition() makes NOT bind tighter than AND: NOT a =
            // 1 AND b = 2 is And(Not(a), b).
            return negation(out->left, depth + 1);
        }
        if (punct("(")) {
            // Parentheses steer the grouping and leave no node of their own in the tree.
            return condition(out, depth + 1) && expect_punct(")");
        }
        out = std::make_unique<Condition>();
        if (!column(out->column)) {
            return false;
        }
        if (word("IS")) {
            out->kind = word("NOT") ? Condition::IsNotNull : Condition::IsNull;
            return expect_word("NULL");
        }
        static const struct {
            const char *text;
            Condition::Op op;
        } kOps[] = {{"=", Condition::Eq}, {"!=", Condition::Ne}, {"<>", Condition::Ne},
                    {"<", Condition::Lt}, {"<=", Condition::Le}, {">", Condition::Gt},
                    {">=", Condition::Ge}};
        bool matched = false;
        for (const auto &op : kOps) {
            // Compares whole tokens, so the order of the table does not matter and < cannot match
            // <=.
            if (!matched && is_punct(op.text)) {
                out->op = op.op;
                matched = true;
            }
        }
        if (!matched) {
            return fail("a comparison (=, !=, <, <=, >, >=) or IS");
        }
        advance();
        out->kind = Condition::Compare;
        // literal() would accept NULL, so it is caught here, with a message that names the form to
        // use instead.
        if (is_word("NULL")) {
            return fail_at(token_.position, "NULL cannot be compared, use IS NULL or IS NOT NULL");
        }
        return literal(out->value);
    }

    std::string_view text_;
    Lexer lexer_;
    Time now_;
    ParseError &error_;
    std::size_t pos_ = 0;
    Token token_;
    int terms_ = 0;
};

} // namespace

// Makes query text fit for an error message: control characters become question marks, and text
// over 40 bytes is cut and marked with dots, so the result is at most 45 bytes long.
std::string quote_text(std::string_view text) {
    constexpr std::size_t kLimit = 40;
    std::string out = "'";
    for (std::size_t k = 0; k < text.size() && k < kLimit; ++k) {
        unsigned char c = static_cast<unsigned char>(text[k]);
        // The conditional binds looser than the two tests, so both lead to the question mark.
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
    if (text.size() > kLimit) {
        out += "...";
    }
    return out + "'";
}

bool parse_query(std::string_view text, const Time &now, Statement &statement, ParseError &error) {
    // Clearing the old error is required, because the parser would keep a leftover one and not
    // record its own.
    error = ParseError{};
    Parser parser(text, now, error);
    if (!parser.statement(statement)) {
        // Guarantees that a false result comes with an error code and a message, even if a parsing
        // method failed without recording one.
        if (error.code == VYN_SUCCESS) {
            error.code = VYN_INVALID_QUERY;
            error.message = "invalid query";
        }
        return false;
    }
    return true;
}

} // namespace vyn
