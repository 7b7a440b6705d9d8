#include "Completion.h"

#include <algorithm>
#include <initializer_list>

#include "Parserv4.h"

namespace dbms {

namespace {

bool typable(std::string_view name) { return !name.empty() && std::none_of(name.begin(), name.end(), isSeparator); }

// Gathers the words that begin with `prefix`; result() sorts them and keeps
// each spelling once.
class Candidates {
 public:
  explicit Candidates(std::string_view prefix) : prefix_(prefix) {}

  void add(std::string_view word) {
    if (typable(word) && word.starts_with(prefix_)) words_.emplace_back(word);
  }
  void add(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) add(w);
  }
  void addTables(const DBEngine& engine) {
    for (const Relation& r : engine.relations()) add(r.tableName());
  }
  // The columns of the first table named `table`, as a lookup finds it.
  void addColumnsOf(const DBEngine& engine, std::string_view table) {
    for (const Relation& r : engine.relations()) {
      if (r.tableName() != table) continue;
      for (const Attribute& a : r.attributes()) add(a.name());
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
  for (std::string_view name : defined) out->add(name);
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

std::string Completion::insertion() const {
  if (candidates.empty()) return {};
  if (candidates.size() == 1) {
    const std::string& only = candidates.front();
    std::string add = only.substr(typed);
    if (only.back() != '(') add += ' ';
    return add;
  }
  // The candidates are sorted, so the first and the last share the prefix
  // that all of them share.
  const std::string& first = candidates.front();
  const std::string& last = candidates.back();
  std::size_t common = 0;
  while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
  return candidates.front().substr(typed, common - typed);
}

Completion complete(std::string_view line, std::size_t cursor, const DBEngine& engine) {
  std::string_view before = line.substr(0, std::min(cursor, line.size()));
  Completion c;
  c.wordStart = before.size();
  while (c.wordStart > 0 && !isSeparator(before[c.wordStart - 1])) --c.wordStart;
  c.typed = before.size() - c.wordStart;

  Words tokens;  // the whole tokens before the word
  for (std::size_t i = 0; i < c.wordStart;) {
    while (i < c.wordStart && isSeparator(before[i])) ++i;
    std::size_t start = i;
    while (i < c.wordStart && !isSeparator(before[i])) ++i;
    if (i > start) tokens.push_back(before.substr(start, i - start));
  }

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

}  // namespace dbms
