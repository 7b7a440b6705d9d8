#include "Parserv4.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Output.h"

namespace dbms {

namespace {

constexpr std::string_view kEndedEarly = "Syntax error! The statement ended before it was complete.\n";

// The separators of the classic locale, as a table: one load per byte
// instead of six comparisons, where the tokenizer has no vector compares.
constexpr auto kSpace = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = isSeparator(static_cast<char>(c));
  return t;
}();

[[maybe_unused]] bool isSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// Token equality (Bytes.h): keywords and types are a few bytes long, where
// two overlapping word loads cost less than a loop or a memcmp call.
[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) { return detail::sameBytes(a, b); }

// A position in a handler's token list. Every read checks the end first, so
// a statement cut short can never make a handler read past its last token.
// Its tests are a few instructions each, always inlined: a handler makes a
// dozen of them per statement.
template <TokenRun List>
class Cursor {
 public:
  explicit Cursor(const List& t) : t_(t) {}
  [[gnu::always_inline]] bool done() const { return i_ >= t_.size(); }
  // Whether the token k places ahead exists and equals `word`.
  [[gnu::always_inline]] bool at(std::string_view word, std::size_t k = 0) const {
    return i_ + k < t_.size() && same(t_[i_ + k], word);
  }
  // REQUIRES: !done().
  [[gnu::always_inline]] std::string_view front() const { return t_[i_]; }
  [[gnu::always_inline]] void skip(std::size_t n = 1) { i_ = std::min(t_.size(), i_ + n); }
  // The tokens not yet consumed, in the handler's form.
  List rest() const {
    if constexpr (std::is_same_v<List, Tokens>) {
      return t_.subspan(i_);
    } else {
      return List(t_.begin() + static_cast<std::ptrdiff_t>(i_), t_.end());
    }
  }

 private:
  // Views are held as they are; an owned list is the handler's parameter.
  std::conditional_t<std::is_same_v<List, Tokens>, Tokens, const List&> t_;  // the statement's tokens
  std::size_t i_ = 0;                                                        // the first token not yet consumed
};

template <TokenRun List>
List endedEarly(Output& out) {
  out.fail(ErrorCode::kSyntax, kEndedEarly);
  return List();
}

// Reads the width of a type token such as VARCHAR(20): the number that the
// text after the first "(" begins with (optional sign, decimal digits; what
// follows the digits is ignored). Fails for no "(", no digits, or a number
// outside 32 bits.
bool parseWidth(std::string_view token, std::string* type, std::int32_t* width) {
  std::size_t open = token.find('(');
  if (open == std::string_view::npos) return false;
  const char* p = token.data() + open + 1;
  const char* end = token.data() + token.size();
  // from_chars reads a '-' but no '+'; either sign may stand before the digits.
  if (p != end && *p == '+') {
    ++p;
    if (p != end && *p == '-') return false;
  }
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(p, end, v);
  if (ptr == p) return false;
  if (ec == std::errc::result_out_of_range || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *type = std::string(token.substr(0, open));
  *width = static_cast<std::int32_t>(v);
  return true;
}

// Prints a fatal INSERT INTO error: `message`, then "The values should be: "
// and every column's type, each ending in a line break, as one failure.
void failWithTypes(Output& out, ErrorCode code, std::string message, const Relation& table) {
  message += "The values should be: ";
  Output types(OutputSink::callback([&message](std::string_view b) { message.append(b); }));
  for (const Attribute& a : table.attributes()) {
    a.displayType(types);
    message += '\n';
  }
  out.fail(code, message);
}

std::vector<std::string_view> views(const TokenList& tokens) {
  return std::vector<std::string_view>(tokens.begin(), tokens.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// The tokenizer
// ---------------------------------------------------------------------------

namespace {

#if defined(__SSE2__)
// The separators among the 16 bytes at q, as bits, bit k for byte k.
std::uint64_t separatorBits16(const char* q) {
  // A blank, or one of \t \n \v \f \r (9 to 13), which is x - 9 <= 4
  // unsigned.
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(9));
  const __m128i sep =
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(sep));
}
#else
std::uint64_t separatorBits16(const char* q) {
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 16; ++k) bits |= std::uint64_t{isSpace(q[k])} << k;
  return bits;
}
#endif

// The separators among the 64 bytes at q, as bits, bit k for byte k.
// REQUIRES: 64 bytes are readable at q.
std::uint64_t separatorBits64(const char* q) {
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 64; k += 16) bits |= separatorBits16(q + k) << k;
  return bits;
}

// The same for the 64 bytes of the line p[0, n) that start at `at`, with the
// bits for bytes past the line set, as if separators followed it. No byte
// outside the line is read, and in a line of 16 bytes or more nothing is
// stored and loaded back (a load of bytes just stored waits on the store):
// where 64 or 16 bytes do not fit, the ones that end the line are loaded and
// their bits shifted into place. Only a shorter line is copied out.
std::uint64_t separatorBitsAt(const char* p, std::size_t n, std::size_t at) {
  if (at + 64 <= n) return separatorBits64(p + at);
  if (at >= n) return ~std::uint64_t{0};
  const std::size_t rest = n - at;  // 1 to 63
  const std::uint64_t past = ~std::uint64_t{0} << rest;
  if (n >= 64) return (separatorBits64(p + n - 64) >> (64 - rest)) | past;
  if (n >= 16) {
    std::uint64_t bits = 0;
    std::size_t k = 0;
    for (; k + 16 <= rest; k += 16) bits |= separatorBits16(p + at + k) << k;
    if (k < rest) bits |= (separatorBits16(p + n - 16) >> (16 - (rest - k))) << k;
    return bits | past;
  }
  char tail[16];
  std::memset(tail, ' ', sizeof tail);
  std::memcpy(tail, p + at, rest);
  return separatorBits16(tail) | past;
}

// Calls emit(begin, end) for each token of a line of n bytes that starts at
// or after `from`, in order, where bits(at) gives the separators among the 64
// bytes from `at` on (bits past the line set). The byte before `from`, if
// any, must be a separator. 64 bytes at a time, the token starts (a byte
// after a separator that is none) and ends (a separator after a byte that is
// none) are found as bits, so that no token waits on the search for the one
// before it. A token open at the end of one 64 bytes ends in a later one;
// the separators assumed past the line's last byte end the last token there.
template <class Bits, class Emit>
void forEachToken(std::size_t n, std::size_t from, Bits&& bits, Emit&& emit) {
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t open = kNone;       // the start of a token not yet ended
  std::uint64_t beforeIsSep = 1;  // whether the byte before these 64 is a separator
  for (std::size_t at = from; at <= n; at += 64) {
    const std::uint64_t sep = bits(at);
    const std::uint64_t prevSep = (sep << 1) | beforeIsSep;
    std::uint64_t starts = ~sep & prevSep;
    std::uint64_t ends = sep & ~prevSep;
    beforeIsSep = sep >> 63;
    if (open != kNone && ends != 0) {
      emit(open, at + static_cast<std::size_t>(std::countr_zero(ends)));
      ends &= ends - 1;
      open = kNone;
    }
    while (starts != 0) {
      const std::size_t b = at + static_cast<std::size_t>(std::countr_zero(starts));
      starts &= starts - 1;
      if (ends == 0) {
        open = b;
        break;
      }
      emit(b, at + static_cast<std::size_t>(std::countr_zero(ends)));
      ends &= ends - 1;
    }
  }
}

constexpr std::string_view kTokenListHead = "TokenList: ";

// Lines up to kInPlaceLine bytes, which is every line a person or a script
// writes, are formatted in place in one claim of the output; longer ones,
// rare, through Output::write().
constexpr std::size_t kInPlaceLine = std::size_t{16} << 10;
// The printed line is at most the head, every byte of the line, two blanks
// per token (a token per two bytes at most) and the line break: for a line
// formatted in place that always fits one claim.
static_assert(kTokenListHead.size() + 2 * kInPlaceLine + 1 <= Output::kMaxClaim);

}  // namespace

std::size_t Tokenizer::Prefix::shared(const char* p, std::size_t n) const {
  // The tokens whose ending separator lies before the first difference.
  return endingBefore_[detail::commonPrefix(p, head_, std::min(n, headLen_))];
}

bool Tokenizer::Prefix::worthRemembering(std::size_t k) {
  const bool worth = k == 0 || k < lastShared_;
  lastShared_ = k;
  return worth;
}

void Tokenizer::Prefix::remember(const char* p, std::size_t n, Tokens tokens, const char* printed) {
  headLen_ = std::min(n, kHead);
  std::memcpy(head_, p, headLen_);
  std::size_t k = 0;
  std::size_t bytes = 0;
  std::size_t at = 0;  // the next position of endingBefore_ to set
  for (std::string_view t : tokens) {
    const std::size_t b = static_cast<std::size_t>(t.data() - p);
    const std::size_t end = b + t.size();
    // Only a token whose ending separator is remembered can be shared.
    if (end >= headLen_) break;
    for (; at <= end; ++at) endingBefore_[at] = static_cast<std::uint8_t>(k);
    start_[k] = static_cast<std::uint8_t>(b);
    length_[k] = static_cast<std::uint8_t>(t.size());
    bytes += t.size() + 2;
    printedLength_[++k] = static_cast<std::uint8_t>(bytes);
  }
  for (; at <= headLen_; ++at) endingBefore_[at] = static_cast<std::uint8_t>(k);
  std::memcpy(printed_, printed, bytes);
}

// Splits a line of up to kInPlaceLine bytes into tokens_ (views into the
// line) and formats its token list in one claim of the output. The tokens
// are written through a local cursor, not push_back: the printed bytes go
// through a char pointer, which may alias anything, so a vector's own fields
// would be read back from memory after every byte stored.
//
// kPadded: kLinePadding bytes are readable after the line, so the last 64
// bytes and the last tokens are read as whole blocks that run past its end
// (whose separator bits are then set), with no steps through its last bytes.
template <bool kPadded>
void Tokenizer::splitInPlace(std::string_view line, Output& o) {
  static_assert(kLinePadding >= 64, "a padded line's last 64 bytes are read from its last token on");
  const char* p = line.data();
  const std::size_t n = line.size();
  tokens_.clear();
  tokens_.reserve(n / 2 + 1);  // a token per two bytes at most
  std::string_view* tp = tokens_.data();
  const std::size_t claimed = kTokenListHead.size() + 2 * n + 1;
  char* const start = detail::OutputWindow::claim(o, claimed);
  // The claim's room, its slack included: where a short token's block copy
  // may run past the bytes kept.
  [[maybe_unused]] char* const roomEnd = start + claimed + Output::kClaimSlack;
  char* d = start;
  std::memcpy(d, kTokenListHead.data(), kTokenListHead.size());
  d += kTokenListHead.size();
  char* const list = d;
  // The tokens this line shares with the last one remembered, as views into
  // this line, and what they print, copied whole.
  const std::size_t k = prefix_.shared(p, n);
  std::size_t from = 0;
  if (k != 0) {
    for (std::size_t j = 0; j < k; ++j) *tp++ = std::string_view(p + prefix_.start(j), prefix_.length(j));
    const std::size_t bytes = prefix_.printedLength(k);
    detail::copyBytes(d, prefix_.printed(), bytes);
    d += bytes;
    from = prefix_.start(k - 1) + prefix_.length(k - 1) + 1;
  }
  forEachToken(
      n, from,
      [p, n](std::size_t at) {
        if constexpr (kPadded) {
          if (at >= n) return ~std::uint64_t{0};
          const std::uint64_t bits = separatorBits64(p + at);
          return at + 64 <= n ? bits : bits | (~std::uint64_t{0} << (n - at));
        } else {
          return separatorBitsAt(p, n, at);
        }
      },
      [&](std::size_t i, std::size_t end) {
        const std::size_t len = end - i;
        // A token lies within the line: said, so that the compiler knows the
        // length of the copy below is bounded.
        if (len > kInPlaceLine) __builtin_unreachable();
        *tp++ = std::string_view(p + i, len);
        // The bytes readable from the token on: in a padded line at least
        // the padding, so every short token goes as one block; otherwise the
        // rest of the line, so only those that kBlock bytes of it follow.
        const std::size_t readable = kPadded ? kLinePadding : n - i;
        detail::copyPiece(d, static_cast<std::size_t>(roomEnd - d), p + i, readable, len);
        d += len;
        d[0] = ' ';
        d[1] = ' ';
        d += 2;
      });
  tokens_.resize(static_cast<std::size_t>(tp - tokens_.data()));
  if (prefix_.worthRemembering(k)) prefix_.remember(p, n, Tokens(tokens_.data(), tokens_.size()), list);
  *d++ = '\n';
  detail::OutputWindow::commit(o, static_cast<std::size_t>(d - start));
}

// A line longer than kInPlaceLine, rare: its tokens are printed one write at
// a time, and the line is not remembered.
void Tokenizer::splitThroughWrites(std::string_view line, Output& o) {
  const char* p = line.data();
  const std::size_t n = line.size();
  tokens_.clear();
  o << kTokenListHead;
  forEachToken(
      n, 0, [p, n](std::size_t at) { return separatorBitsAt(p, n, at); },
      [&](std::size_t i, std::size_t end) {
        const std::string_view token(p + i, end - i);
        tokens_.push_back(token);
        o << token << "  ";
      });
  o << '\n';
}

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSeparator(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

Tokens Tokenizer::tokenize(Line line, Output& out) {
  const std::string_view text = line.text();
  if (text.size() > kInPlaceLine) {
    splitThroughWrites(text, out);
  } else if (line.readableAfter() >= kLinePadding) {
    splitInPlace<true>(text, out);
  } else {
    splitInPlace<false>(text, out);
  }
  return Tokens(tokens_.data(), tokens_.size());
}

TokenList tokenize(std::string_view line, Output& out) {
  Tokenizer tokenizer;
  const Tokens tokens = tokenizer.tokenize(Line(line), out);
  return TokenList(tokens.begin(), tokens.end());
}

TokenList tokenize(std::string_view line) {
  Output out;
  return tokenize(line, out);
}

void parse(Line line, DBEngine& engine, Tokenizer& tokenizer) {
  engine.storeCommands(line.text());
  // The tokens are views into the line, which outlives the dispatch.
  par_line(tokenizer.tokenize(line, engine.output()), engine);
}

void parse(std::string_view line, DBEngine& engine) {
  Tokenizer tokenizer;
  parse(Line(line), engine, tokenizer);
}

// ---------------------------------------------------------------------------
// Token lists printed
// ---------------------------------------------------------------------------

namespace {

// Prints `head`, then every token on a line of its own: in one claim of the
// output when it fits, as it does for the few short tokens a statement
// leaves, so that the list costs one bounds check instead of two per token.
// A template over the head, whose length is then known to the copies.
template <std::size_t N>
void printTokenLines(Output& o, const char (&text)[N], Tokens tokens) {
  const std::string_view head(text, N - 1);
  std::size_t bytes = head.size();
  for (std::string_view t : tokens) bytes += t.size() + 1;
  if (bytes > Output::kMaxClaim) {
    o << head;
    for (std::string_view t : tokens) o << t << '\n';
    return;
  }
  char* const start = detail::OutputWindow::claim(o, bytes);
  char* d = start;
  std::memcpy(d, head.data(), head.size());
  d += head.size();
  for (std::string_view t : tokens) {
    detail::copyBytes(d, t.data(), t.size());
    d += t.size();
    *d++ = '\n';
  }
  detail::OutputWindow::commit(o, static_cast<std::size_t>(d - start));
}

}  // namespace

void displayTokenList(Tokens tokens, Output& out) { printTokenLines(out, "TokenList: \n", tokens); }

void displayTokenList(const TokenList& tokens, Output& out) { displayTokenList(views(tokens), out); }

void displayTokenList(Tokens tokens) {
  Output out;
  displayTokenList(tokens, out);
}

void displayTokenList(const TokenList& tokens) { displayTokenList(views(tokens)); }

// ---------------------------------------------------------------------------
// The handlers. Each is written once for both forms of token list; the line
// under each body makes both forms of it.
// ---------------------------------------------------------------------------

#define DBMS_BOTH_FORMS(handler)                      \
  template Tokens handler<Tokens>(Tokens, DBEngine&); \
  template TokenList handler<TokenList>(TokenList, DBEngine&)

// ---------------------------------------------------------------------------
// CREATE TABLE name ( col type [, col type]... ) [PRIMARY KEY ( key [, key]... )] ;
// ---------------------------------------------------------------------------

namespace {

// Reads the key list of CREATE TABLE, from the "(" after PRIMARY KEY up to
// the ")" that ends it (left unconsumed), and flags every column that bears
// a key name, all of them where names repeat. names[i] is the name of
// columns[i]. The first pass meets the "(" itself, which is compared like a
// key name. Returns false when the tokens end before the ")".
//
// Each column is flagged once, however often its name is listed and however
// many columns share it: the columns of one name are chained, and a chain is
// walked only the first time its name comes up. So the cost is linear in the
// statement, where pairing each key name with each column of that name would
// be quadratic in a key list that repeats a repeated column name.
template <TokenRun List>
bool readKeyList(Cursor<List>& c, std::span<const std::string_view> names, std::vector<PAttribute>* columns) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Chain {
    std::size_t first;  // the first column of the name
    std::size_t last;   // the last one, where the next column of the name is linked
  };
  std::unordered_map<std::string_view, Chain> byName;
  std::vector<std::size_t> next(names.size(), kNone);  // the next column of the same name
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto [it, fresh] = byName.try_emplace(names[i], Chain{i, i});
    if (fresh) continue;
    next[it->second.last] = i;
    it->second.last = i;
  }
  while (!c.at(")")) {
    if (c.at(",")) c.skip();
    if (c.done()) return false;
    auto it = byName.find(c.front());
    // A chain is flagged whole, so its first column tells whether it is done.
    if (it != byName.end() && !(*columns)[it->second.first].getPAttributeKey()) {
      for (std::size_t i = it->second.first; i != kNone; i = next[i]) (*columns)[i].setPAttributeKey();
    }
    c.skip();
  }
  return true;
}

}  // namespace

template <TokenRun List>
List createCMD(List tokens, DBEngine& engine) {
  Output& o = engine.output();
  Cursor<List> c(tokens);
  if (!c.at("TABLE")) {
    o.fail(ErrorCode::kSyntax, "Syntax error! 1\n");
    return c.rest();
  }
  c.skip();
  if (c.done()) return endedEarly<List>(o);
  PRelation relation;
  relation.setPRelation(std::string(c.front()));
  c.skip();
  if (!c.at("(")) {
    o.fail(ErrorCode::kSyntax, "Syntax error! 2\n");
    return c.rest();
  }
  c.skip();
  std::vector<PAttribute> columns;
  std::vector<std::string_view> names;  // columns[i]'s name, as a view of its token
  while (!c.at(")")) {
    if (c.done()) return endedEarly<List>(o);
    PAttribute column;
    if (c.at(",")) c.skip();
    if (c.done()) return endedEarly<List>(o);
    names.push_back(c.front());
    column.setPAttributeName(std::string(c.front()));
    c.skip();
    if (c.done()) return endedEarly<List>(o);
    std::string_view type = c.front();
    if (type == "INTEGER") {
      column.setPAttributeType("INTEGER");
    } else {
      std::string name;
      std::int32_t width = 0;
      if (!parseWidth(type, &name, &width)) {
        std::string message = "Syntax error! The type \"";
        message += type;
        message += "\" is neither INTEGER nor a name with a width that fits 32 bits, such as VARCHAR(20).\n";
        o.fail(ErrorCode::kSyntax, message);
        return c.rest();
      }
      column.setPAttributeType(std::move(name));
      column.setPAttributeSize(width);
    }
    c.skip();
    columns.push_back(std::move(column));
  }
  c.skip();  // the ")" that closes the column list

  if (c.at("PRIMARY") && c.at("KEY", 1)) {
    c.skip(2);
    if (c.at("(") && !readKeyList(c, names, &columns)) return endedEarly<List>(o);
  }

  std::vector<Attribute> attributes;
  attributes.reserve(columns.size());
  for (const PAttribute& p : columns) {
    attributes.emplace_back(p.getPAttribute(), p.getPAttributeType(), p.getPAttributeKey(), p.getPAttributeSize());
  }
  engine.createTable(relation.getName(), std::move(attributes));
  return c.rest();
}
DBMS_BOTH_FORMS(createCMD);

// ---------------------------------------------------------------------------
// INSERT INTO name VALUES FROM ( value [, value]... ) ;
// ---------------------------------------------------------------------------

namespace {

// What became of the value list of an INSERT INTO.
enum class ValueList {
  kRow,         // one value per column, and the ")" that closes the list is next
  kFatal,       // a type error or too many values: printed, and the stop requested
  kEndedEarly,  // the tokens ended first: printed; nothing ends
};

// The values of one row, as views of their tokens, one per column. A table
// of up to kInline columns keeps them on the stack, so that a statement
// allocates nothing; a wider one, rare, on the heap.
class RowValues {
 public:
  [[gnu::always_inline]] explicit RowValues(std::size_t columns) {
    if (columns > kInline) [[unlikely]]
      onHeap(columns);
  }
  RowValues(const RowValues&) = delete;
  RowValues& operator=(const RowValues&) = delete;
  std::string_view* data() { return data_; }

 private:
  static constexpr std::size_t kInline = 16;

  [[gnu::noinline]] void onHeap(std::size_t columns) {
    heap_ = std::make_unique_for_overwrite<std::string_view[]>(columns);
    data_ = heap_.get();
  }

  // Left unset: every value is written before the row is read.
  union {
    std::string_view inline_[kInline];
  };
  std::unique_ptr<std::string_view[]> heap_;  // the values of a wider table
  std::string_view* data_ = inline_;          // where the values go
};

// Reads one value per column of `table`, in column order, from the token
// after the "(" on, into row[0, columns), checking each against its column's
// type; a "," after a value is dropped. The fatal errors print their message
// and the expected types, and request the stop with status 1.
template <TokenRun List>
ValueList readValueList(Cursor<List>& c, const Relation& table, DBEngine& engine, std::string_view* row) {
  Output& o = engine.output();
  for (const Attribute& column : table.attributes()) {
    if (c.done()) {
      o.fail(ErrorCode::kSyntax, "Syntax error! The statement ended before every column had a value.\n");
      return ValueList::kEndedEarly;
    }
    std::string_view value = c.front();
    bool quoted = !value.empty() && value.front() == '"';
    if (same(column.type(), "INTEGER")) {
      if (quoted) {
        failWithTypes(o, ErrorCode::kTypeMismatch, "Incorrect type matching. Tried to insert string.\n", table);
        engine.requestStop(1);
        return ValueList::kFatal;
      }
      *row++ = value;
    } else {
      if (!quoted) {
        failWithTypes(o, ErrorCode::kTypeMismatch, "Incorrect type matching. Tried to insert integer.\n", table);
        engine.requestStop(1);
        return ValueList::kFatal;
      }
      // The text lies between the opening quote and the last quote; with no
      // second quote it runs to the end of the token.
      std::size_t last = value.back() == '"' ? value.size() - 1 : value.rfind('"');
      *row++ = last == 0 ? value.substr(1) : value.substr(1, last - 1);
    }
    c.skip();
    if (c.at(",")) c.skip();
  }
  if (c.done()) {
    o.fail(ErrorCode::kSyntax, "Syntax error! The statement ended before its value list was closed.\n");
    return ValueList::kEndedEarly;
  }
  if (!c.at(")")) {
    failWithTypes(o, ErrorCode::kTooManyValues,
                  "Too many values trying to be inserted. Only insert " + std::to_string(table.getSize()) + " values.",
                  table);
    engine.requestStop(1);
    return ValueList::kFatal;
  }
  return ValueList::kRow;
}

}  // namespace

template <TokenRun List>
List insertCMD(List tokens, DBEngine& engine) {
  Cursor<List> c(tokens);
  Output& o = engine.output();
  if (!c.at("INTO")) {
    o.fail(ErrorCode::kSyntax, "Syntax error! 1\n");
    return c.rest();
  }
  c.skip();
  if (c.done()) return endedEarly<List>(o);
  // Read in place: the statement needs the column types, not a copy of
  // every cell of the table.
  const Relation* table = engine.findTable(c.front());
  if (table == nullptr) {
    // Falling back on another table would put the row where nobody asked
    // for it; the statement ends here instead.
    printFindFailure(o);
    o << '\n';
    c.skip();
    return c.rest();
  }
  c.skip();
  if (!(c.at("VALUES") && c.at("FROM", 1))) {
    o.fail(ErrorCode::kSyntax, "Syntax error! 2\n");
    return c.rest();
  }
  c.skip(2);
  if (c.at("RELATION")) {
    c.skip();
    o.fail(ErrorCode::kNotImplemented, "Not yet implemented.\n");
    return c.rest();
  }
  if (!c.at("(")) {
    // Two lines for one fault: "3" names the missing "(" and "2" the
    // VALUES FROM clause it spoils. Users and their scripts know the pair
    // (the transcripts pin it), so it stays two lines.
    o.fail(ErrorCode::kSyntax, "Syntax error! 3\nSyntax error! 2\n");
    return c.rest();
  }
  c.skip();

  const std::size_t columns = table->attributes().size();
  RowValues row(columns);
  if (readValueList(c, *table, engine, row.data()) != ValueList::kRow) return c.rest();
  engine.insertRow(table->tableName(), std::span<const std::string_view>(row.data(), columns));
  c.skip();  // the ")"
  return c.rest();
}
DBMS_BOTH_FORMS(insertCMD);

// ---------------------------------------------------------------------------
// UPDATE name SET ( col = value [, col = value]... ) ;   parsed, changes nothing
// DELETE FROM name ;                                       parsed, changes nothing
// ---------------------------------------------------------------------------

// Both statements only check their syntax: the table name and the
// assignments are read past, not kept in parse records, because nothing
// reads them back. Records for a long UPDATE would cost tens of bytes for
// each byte of its line and change nothing that anyone sees.

template <TokenRun List>
List updateCMD(List tokens, DBEngine& engine) {
  Output& o = engine.output();
  Cursor<List> c(tokens);
  if (c.done()) return endedEarly<List>(o);
  c.skip();  // the table name, not looked up
  if (!c.at("SET")) {
    o.fail(ErrorCode::kSyntax, "Syntax error! 1\n");
    return c.rest();
  }
  c.skip();
  if (!c.at("(")) return c.rest();
  c.skip();
  while (!c.at(")")) {
    if (c.done()) return endedEarly<List>(o);
    c.skip();  // the column name
    if (c.at("=")) {
      c.skip();
      if (c.done()) return endedEarly<List>(o);
      c.skip();  // the value
    } else {
      // The token that stood where "=" was expected is read as the next
      // column name, unless it is "," or ")".
      o.fail(ErrorCode::kSyntax, "Syntax error! 2\n");
    }
    if (c.at(",")) c.skip();
  }
  return c.rest();
}
DBMS_BOTH_FORMS(updateCMD);

template <TokenRun List>
List deleteCMD(List tokens, DBEngine& engine) {
  Output& o = engine.output();
  Cursor<List> c(tokens);
  if (!c.at("FROM")) {
    o.fail(ErrorCode::kSyntax, "Syntax error!\n");
    return c.rest();
  }
  c.skip();
  // The table name is neither consumed nor looked up.
  if (c.done()) return endedEarly<List>(o);
  return c.rest();
}
DBMS_BOTH_FORMS(deleteCMD);

// ---------------------------------------------------------------------------
// SHOW name ;   SAVE file ;   OPEN name ;   CLOSE name ;   EXIT ;
// ---------------------------------------------------------------------------

namespace {

// Token counts, after the keyword and with the ";", above which these
// statements print "Syntax error!" and then run all the same on their first
// token. The limits are not alike, and each decides whether a given line
// warns, which scripts and their expected output depend on:
constexpr std::size_t kShowTokenLimit = 3;   // a name and ";", and one spare token passes in silence
constexpr std::size_t kSaveTokenLimit = 2;   // a file name and ";": a spare name warns
constexpr std::size_t kOpenTokenLimit = 2;   // a name and ";": a spare name warns
constexpr std::size_t kCloseTokenLimit = 3;  // a name and ";", and one spare token passes, as in SHOW

void warnAbove(Output& out, std::size_t tokens, std::size_t limit) {
  if (tokens > limit) out.fail(ErrorCode::kSyntax, "Syntax error!\n");
}

}  // namespace

template <TokenRun List>
List showCMD(List tokens, DBEngine& engine) {
  Output& o = engine.output();
  warnAbove(o, tokens.size(), kShowTokenLimit);
  if (tokens.empty()) return endedEarly<List>(o);
  // Of these statements only SHOW reads its name back from the record.
  PRelation relation{std::string(tokens.front())};
  Relation* table = engine.getTableFromName(relation.getName());
  if (table == nullptr) {
    o.fail(ErrorCode::kNoTables, "\nThere is no table to show: the database holds no tables.\n");
    return tokens;
  }
  table->display(o);
  return tokens;
}
DBMS_BOTH_FORMS(showCMD);

template <TokenRun List>
List saveCMD(List tokens, DBEngine& engine) {
  warnAbove(engine.output(), tokens.size(), kSaveTokenLimit);
  if (tokens.empty()) return endedEarly<List>(engine.output());
  engine.save(std::string(tokens.front()));
  Cursor<List> c(tokens);
  c.skip();
  return c.rest();
}
DBMS_BOTH_FORMS(saveCMD);

// OPEN and CLOSE accept a table name and do nothing with it.
template <TokenRun List>
List openCMD(List tokens, DBEngine& engine) {
  warnAbove(engine.output(), tokens.size(), kOpenTokenLimit);
  if (tokens.empty()) return endedEarly<List>(engine.output());
  return tokens;
}
DBMS_BOTH_FORMS(openCMD);

template <TokenRun List>
List closeCMD(List tokens, DBEngine& engine) {
  warnAbove(engine.output(), tokens.size(), kCloseTokenLimit);
  if (tokens.empty()) return endedEarly<List>(engine.output());
  return tokens;
}
DBMS_BOTH_FORMS(closeCMD);

template <TokenRun List>
List exitCMD(List tokens, DBEngine& engine) {
  engine.requestStop(0);
  return tokens;
}
DBMS_BOTH_FORMS(exitCMD);

#undef DBMS_BOTH_FORMS

// ---------------------------------------------------------------------------
// The statement table and the dispatcher
// ---------------------------------------------------------------------------

namespace {

// The fixed words of each statement after its keyword, as far as completion
// follows them.
constexpr Slot kInsertWords[] = {{Slot::kKeyword, "INTO"}, {Slot::kTable, {}},           {Slot::kKeyword, "VALUES"},
                                 {Slot::kKeyword, "FROM"}, {Slot::kKeyword, "RELATION"}, {Slot::kTable, {}}};
constexpr Slot kCreateWords[] = {{Slot::kKeyword, "TABLE"}, {Slot::kName, {}}, {Slot::kPunctuation, "("}};
constexpr Slot kDeleteWords[] = {{Slot::kKeyword, "FROM"}, {Slot::kTable, {}}};
constexpr Slot kUpdateWords[] = {{Slot::kTable, {}}, {Slot::kKeyword, "SET"}, {Slot::kPunctuation, "("}};
constexpr Slot kShowWords[] = {{Slot::kTable, {}}};
// SAVE names a file, OPEN and CLOSE a table that nothing looks up.
constexpr Slot kNameWords[] = {{Slot::kName, {}}};

constexpr bool kListsRest = true;   // "arguments: " and the tokens the handler left
constexpr bool kDropsRest = false;  // nothing after the handler

// The one list of statements. A statement is its handler and its row here.
constexpr Statement kStatements[] = {
    {"INSERT", insertCMD<Tokens>, kListsRest, kInsertWords, ListAfter::kNothing},
    {"CREATE", createCMD<Tokens>, kListsRest, kCreateWords, ListAfter::kColumnDefinitions},
    {"DELETE", deleteCMD<Tokens>, kListsRest, kDeleteWords, ListAfter::kNothing},
    {"UPDATE", updateCMD<Tokens>, kListsRest, kUpdateWords, ListAfter::kAssignments},
    {"SHOW", showCMD<Tokens>, kDropsRest, kShowWords, ListAfter::kNothing},
    {"EXIT", exitCMD<Tokens>, kDropsRest, {}, ListAfter::kNothing},
    {"OPEN", openCMD<Tokens>, kDropsRest, kNameWords, ListAfter::kNothing},
    {"SAVE", saveCMD<Tokens>, kDropsRest, kNameWords, ListAfter::kNothing},
    {"CLOSE", closeCMD<Tokens>, kDropsRest, kNameWords, ListAfter::kNothing},
};

constexpr std::string_view kEchoHead = "\nPassing the following arguments to dbEngine: \nCommand: ";

// Prints the statement echo for `keyword` as one piece. Inline: in the
// dispatcher's unrolled tests the keyword's length is known, so the copies
// are a few stores.
[[gnu::always_inline]] inline void printEcho(Output& o, std::string_view keyword) {
  const std::size_t n = kEchoHead.size() + keyword.size() + 1;
  char* const d = detail::OutputWindow::claim(o, n);
  std::memcpy(d, kEchoHead.data(), kEchoHead.size());
  std::memcpy(d + kEchoHead.size(), keyword.data(), keyword.size());
  d[n - 1] = '\n';
  detail::OutputWindow::commit(o, n);
}

}  // namespace

std::span<const Statement> statements() { return kStatements; }

void par_line(Tokens tokens, DBEngine& engine) {
  // An empty line is a person pressing Enter: nothing to complain about.
  if (tokens.empty()) return;
  Output& o = engine.output();
  if (!same(tokens.back(), ";")) {
    o.fail(ErrorCode::kSyntax, "ERROR! missing semicolon \n");
    return;
  }
  // Only the keyword removals move `first`; the handlers work on views. A
  // keyword is never ";", so a token is always left to compare.
  std::size_t first = 0;
  // Unrolled, each test compares with a keyword and prints an echo of known
  // length: a few word compares and inline copies instead of calls.
#pragma GCC unroll 16
  for (const Statement& s : kStatements) {
    if (!same(tokens[first], s.keyword)) continue;
    printEcho(o, s.keyword);
    ++first;
    Tokens rest = s.handler(tokens.subspan(first), engine);
    if (engine.stopRequested()) return;
    if (s.listsRest) {
      // "arguments: " and the list's head go out as one piece.
      printTokenLines(o, "arguments: \nTokenList: \n", rest);
    }
  }
}

void par_line(const TokenList& tokens, DBEngine& engine) { par_line(views(tokens), engine); }

}  // namespace dbms
