#include "Completion.h"

#include <algorithm>
#include <cwchar>
#include <initializer_list>

#include "Parserv4.h"

namespace dbms {

namespace {

bool typable(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) { return c == '\0' || isSeparator(c); });
}

// Gathers the words that begin with `prefix`: names as typed, the words of
// the language in any case. result() sorts them and keeps each spelling once.
class Candidates {
 public:
  explicit Candidates(std::string_view prefix) : prefix_(prefix) {}

  // A word of the language: a keyword, a fixed word, a type.
  void add(std::string_view word) {
    if (startsWithAnyCase(word, prefix_)) words_.emplace_back(word);
  }
  void add(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) add(w);
  }
  // A name of the catalogue or of the line.
  void addName(std::string_view name) {
    if (typable(name) && name.starts_with(prefix_)) words_.emplace_back(name);
  }
  void addTables(const DBEngine& engine) {
    for (const Relation& r : engine.relations()) addName(r.tableName());
  }
  // The columns of the first table named `table`, as a lookup finds it.
  void addColumnsOf(const DBEngine& engine, std::string_view table) {
    for (const Relation& r : engine.relations()) {
      if (r.tableName() != table) continue;
      for (const Attribute& a : r.attributes()) addName(a.name());
      return;
    }
  }

  std::vector<std::string> result() && {
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    return std::move(words_);
  }

 private:
  std::string_view prefix_;         // what was typed of the word
  std::vector<std::string> words_;  // matching words, in the order found
};

using Words = std::vector<std::string_view>;

// The column list of CREATE TABLE and what may follow it:
//   column type [,] column type ... ) [PRIMARY KEY ( column [,] column ... )]
// `t` holds the tokens after the "(" that opens the list.
void completeColumnDefinitions(const Words& t, Candidates* out) {
  Words defined;  // the column names of the list, in order
  enum { kName, kType, kAfterType } expect = kName;
  std::size_t i = 0;
  for (; i < t.size(); ++i) {
    if (expect == kType) {
      expect = kAfterType;
    } else if (t[i] == ")") {
      break;
    } else if (expect == kAfterType && t[i] == ",") {
      expect = kName;
    } else {
      defined.push_back(t[i]);  // commas between columns are optional
      expect = kType;
    }
  }
  if (i == t.size()) {
    if (expect == kType) out->add({"INTEGER", "VARCHAR("});
    return;
  }
  // After the ")" of the column list.
  Words rest(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.end());
  if (rest.empty()) return out->add("PRIMARY");
  if (rest[0] != "PRIMARY") return;
  if (rest.size() == 1) return out->add("KEY");
  if (rest[1] != "KEY" || rest.size() < 3 || rest[2] != "(") return;
  if (std::find(rest.begin() + 3, rest.end(), ")") != rest.end()) return;
  for (std::string_view name : defined) out->addName(name);
}

// The assignments of UPDATE, column = value [,] ... ), where a column of
// `table` may go. `t` holds the tokens after the "(" that opens the list.
void completeAssignments(const Words& t, const DBEngine& engine, std::string_view table, Candidates* out) {
  enum { kColumn, kEquals, kValue, kAfterValue } expect = kColumn;
  for (std::string_view token : t) {
    if (expect == kEquals) {
      if (token != "=") return;  // not this grammar any more
      expect = kValue;
    } else if (expect == kValue) {
      expect = kAfterValue;
    } else if (token == ")") {
      return;
    } else if (expect == kAfterValue && token == ",") {
      expect = kColumn;
    } else {
      expect = kEquals;  // a column; commas between pairs are optional
    }
  }
  if (expect == kColumn || expect == kAfterValue) out->addColumnsOf(engine, table);
}

// The words of `statement` after its keyword; `t` holds the tokens after the
// keyword. Its fixed words are followed one by one; where the tokens end,
// the word of that place is offered, and past them the list after them.
void completeStatement(const Statement& statement, const Words& t, const DBEngine& engine, Candidates* out) {
  std::string_view table;  // the table the fixed words named, if any
  for (std::size_t i = 0; i < statement.words.size(); ++i) {
    const Slot& slot = statement.words[i];
    if (i == t.size()) {
      if (slot.kind == Slot::kKeyword) out->add(slot.text);
      if (slot.kind == Slot::kTable) out->addTables(engine);
      return;
    }
    const bool fixed = slot.kind == Slot::kKeyword || slot.kind == Slot::kPunctuation;
    if (fixed && t[i] != slot.text) return;  // not this statement's words any more
    if (slot.kind == Slot::kTable && table.empty()) table = t[i];
  }
  const Words rest(t.begin() + static_cast<std::ptrdiff_t>(statement.words.size()), t.end());
  switch (statement.list) {
    case ListAfter::kNothing:
      return;
    case ListAfter::kColumnDefinitions:
      return completeColumnDefinitions(rest, out);
    case ListAfter::kAssignments:
      return completeAssignments(rest, engine, table, out);
  }
}

}  // namespace

namespace {

bool continuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes of the UTF-8 sequence that begins with `lead`, or 1 for a byte
// that begins none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// `n`, or less where the first n bytes of `word` would end inside a UTF-8
// sequence: the sequence is then left out whole. Inserting half a character
// gives the editor nothing it can show, so a Tab would only ring the bell.
std::size_t toCharacterBoundary(std::string_view word, std::size_t n) {
  if (n == 0) return 0;
  // The lead byte of the last character: at most three continuation bytes
  // stand after it.
  std::size_t lead = n - 1;
  while (lead > 0 && n - lead <= 3 && continuationByte(static_cast<unsigned char>(word[lead]))) --lead;
  const std::size_t length = sequenceLength(static_cast<unsigned char>(word[lead]));
  return length > 1 && lead + length > n ? lead : n;
}

}  // namespace

std::string Completion::completed() const {
  if (candidates.empty()) return word;
  if (candidates.size() == 1) {
    const std::string& only = candidates.front();
    return only.back() == '(' ? only : only + ' ';
  }
  // The candidates are sorted, so the first and the last share the prefix
  // that all of them share.
  const std::string& first = candidates.front();
  const std::string& last = candidates.back();
  std::size_t common = 0;
  while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
  common = toCharacterBoundary(first, common);
  // A word of the language typed in small letters shares no prefix with its
  // capitals, but is as long as the prefix of theirs that it stands for.
  return common < typed ? word : first.substr(0, common);
}

Completion complete(std::string_view line, std::size_t cursor, const DBEngine& engine) {
  std::string_view before = line.substr(0, std::min(cursor, line.size()));
  Completion c;
  c.wordStart = before.size();
  while (c.wordStart > 0 && !isSeparator(before[c.wordStart - 1])) --c.wordStart;
  c.typed = before.size() - c.wordStart;
  c.word = before.substr(c.wordStart);

  const Words tokens = splitWords(before.substr(0, c.wordStart));  // the whole tokens before the word

  Candidates found(before.substr(c.wordStart));
  if (tokens.empty()) {
    for (const Statement& s : statements()) found.add(s.keyword);
  } else {
    const Words rest(tokens.begin() + 1, tokens.end());
    for (const Statement& s : statements()) {
      if (s.keyword == tokens.front()) {
        completeStatement(s, rest, engine, &found);
        break;
      }
    }
  }
  c.candidates = std::move(found).result();
  return c;
}

namespace {

// The columns `word` takes on the screen.
std::size_t displayWidth(std::string_view word) {
  std::size_t width = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < word.size();) {
    wchar_t c;
    const std::size_t k = std::mbrtowc(&c, word.data() + i, word.size() - i, &state);
    if (k == static_cast<std::size_t>(-1) || k == static_cast<std::size_t>(-2)) {
      state = std::mbstate_t{};
      ++width;  // a byte that is no character: the terminal shows something in its place
      ++i;
      continue;
    }
    const int w = ::wcwidth(c);
    width += w < 0 ? 1 : static_cast<std::size_t>(w);
    i += k == 0 ? 1 : k;
  }
  return width;
}

}  // namespace

std::string listInColumns(const std::vector<std::string>& words, std::size_t screenWidth) {
  if (words.empty()) return {};
  std::vector<std::size_t> widths;
  widths.reserve(words.size());
  std::size_t widest = 0;
  for (const std::string& w : words) {
    widths.push_back(displayWidth(w));
    widest = std::max(widest, widths.back());
  }
  // c columns take c * (widest + 2) - 2 columns of the screen, which must
  // stay below its width: a character in the last column leaves many
  // terminals' cursor there, and the next line break would skip a row.
  const std::size_t perRow = std::max<std::size_t>(1, (screenWidth + 1) / (widest + 2));
  const std::size_t rows = (words.size() + perRow - 1) / perRow;
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = r; i < words.size(); i += rows) {
      if (i != r) out.append(widest + 2 - widths[i - rows], ' ');
      out += words[i];
    }
    out += '\n';
  }
  return out;
}

std::string listQuestion(std::size_t count) {
  return "Display all " + std::to_string(count) + " possibilities? (y or n)";
}

}  // namespace dbms
