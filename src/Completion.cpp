#include "Completion.h"

#include <algorithm>
#include <initializer_list>

namespace dbms {

namespace {

// The tokenizer's whitespace: a token is a run of anything else.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool typable(std::string_view name) { return !name.empty() && std::none_of(name.begin(), name.end(), isSpace); }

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

// CREATE TABLE name ( column type [,] ... ) [PRIMARY KEY ( column [,] ... )]
// `t` holds the tokens after CREATE.
void completeCreate(const Words& t, Candidates* out) {
  if (t.empty()) return out->add("TABLE");
  // The table name and its "(" are the person's own to type.
  if (t[0] != "TABLE" || t.size() < 3 || t[2] != "(") return;
  Words defined;  // the column names of the list, in order
  enum { kName, kType, kAfterType } expect = kName;
  std::size_t i = 3;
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

// INSERT INTO name VALUES FROM ( value [,] ... )  or  ... VALUES FROM RELATION name
void completeInsert(const Words& t, const DBEngine& engine, Candidates* out) {
  static constexpr std::string_view kFixed[] = {"INTO", "", "VALUES", "FROM"};
  for (std::size_t i = 0; i < std::size(kFixed); ++i) {
    if (t.size() == i) return i == 1 ? out->addTables(engine) : out->add(kFixed[i]);
    if (i != 1 && t[i] != kFixed[i]) return;
  }
  if (t.size() == 4) return out->add("RELATION");
  if (t.size() == 5 && t[4] == "RELATION") out->addTables(engine);
}

// UPDATE name SET ( column = value [,] ... )
void completeUpdate(const Words& t, const DBEngine& engine, Candidates* out) {
  if (t.empty()) return out->addTables(engine);
  if (t.size() == 1) return out->add("SET");
  if (t[1] != "SET" || t.size() < 3 || t[2] != "(") return;
  enum { kColumn, kEquals, kValue, kAfterValue } expect = kColumn;
  for (std::size_t i = 3; i < t.size(); ++i) {
    if (expect == kEquals) {
      if (t[i] != "=") return;  // not this grammar any more
      expect = kValue;
    } else if (expect == kValue) {
      expect = kAfterValue;
    } else if (t[i] == ")") {
      return;
    } else if (expect == kAfterValue && t[i] == ",") {
      expect = kColumn;
    } else {
      expect = kEquals;  // a column; commas between pairs are optional
    }
  }
  if (expect == kColumn || expect == kAfterValue) out->addColumnsOf(engine, t[0]);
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
  while (c.wordStart > 0 && !isSpace(before[c.wordStart - 1])) --c.wordStart;
  c.typed = before.size() - c.wordStart;

  Words tokens;  // the whole tokens before the word
  for (std::size_t i = 0; i < c.wordStart;) {
    while (i < c.wordStart && isSpace(before[i])) ++i;
    std::size_t start = i;
    while (i < c.wordStart && !isSpace(before[i])) ++i;
    if (i > start) tokens.push_back(before.substr(start, i - start));
  }

  Candidates found(before.substr(c.wordStart));
  if (tokens.empty()) {
    found.add({"CREATE", "INSERT", "DELETE", "UPDATE", "SHOW", "EXIT", "OPEN", "SAVE", "CLOSE"});
  } else {
    std::string_view keyword = tokens.front();
    Words rest(tokens.begin() + 1, tokens.end());
    if (keyword == "CREATE") {
      completeCreate(rest, &found);
    } else if (keyword == "INSERT") {
      completeInsert(rest, engine, &found);
    } else if (keyword == "UPDATE") {
      completeUpdate(rest, engine, &found);
    } else if (keyword == "SHOW") {
      if (rest.empty()) found.addTables(engine);
    } else if (keyword == "DELETE") {
      if (rest.empty()) found.add("FROM");
      if (rest.size() == 1 && rest[0] == "FROM") found.addTables(engine);
    }
    // SAVE names a file, OPEN and CLOSE a name nothing looks up, EXIT
    // takes nothing: no words to offer.
  }
  c.candidates = std::move(found).result();
  return c;
}

}  // namespace dbms
