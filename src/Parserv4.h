#pragma once

// The command language: the parse records that statements fill, the
// tokenizer that splits a line and prints its token list, the statement
// table, the dispatcher that runs a line's statements, and one handler per
// statement. Everything is printed through the engine's output
// (DBEngine::output()), every failure through Output::fail(), so that the
// engine keeps its record; nothing here ends the process: EXIT and the fatal
// INSERT INTO errors call DBEngine::requestStop(), and the dispatcher then
// stops working on the line.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "LineReader.h"
#include "PodVector.h"

namespace dbms {

// ---------------------------------------------------------------------------
// Parse records. Statement handlers collect what they read in these plain
// holders before they act on it. Every text field holds "~" until it is set.
// ---------------------------------------------------------------------------

// A table name read from a statement.
class PRelation {
 public:
  PRelation() = default;
  explicit PRelation(std::string name) : name_(std::move(name)) {}
  void setPRelation(std::string name) { name_ = std::move(name); }
  std::string getName() const { return name_; }

 private:
  std::string name_ = "~";  // the table name
};

// A column definition (CREATE TABLE) or a column reference (UPDATE).
class PAttribute {
 public:
  void setPAttributeName(std::string name) { name_ = std::move(name); }
  void setPAttributeType(std::string type) { type_ = std::move(type); }
  // Marks the column as part of the primary key; nothing clears the mark.
  void setPAttributeKey() { key_ = true; }
  void setPAttributeSize(std::int32_t size) { size_ = size; }
  std::string getPAttribute() const { return name_; }
  std::string getPAttributeType() const { return type_; }
  bool getPAttributeKey() const { return key_; }
  std::int32_t getPAttributeSize() const { return size_; }

 private:
  std::string name_ = "~";  // the column name
  std::string type_ = "~";  // the type text as read ("INTEGER", "VARCHAR", ...)
  bool key_ = false;        // named in the PRIMARY KEY list
  std::int32_t size_ = 0;   // the n of VARCHAR(n); 0 for INTEGER
};

// One operand of a comparison, as written.
class POperand {
 public:
  void setPOperand(std::string text) { text_ = std::move(text); }
  std::string getPOperand() const { return text_; }

 private:
  std::string text_ = "~";  // the operand text
};

// The operator of a comparison, as written.
class POp {
 public:
  void setPOp(std::string text) { text_ = std::move(text); }
  std::string getPOp() const { return text_; }

 private:
  std::string text_ = "~";  // the operator text
};

// A comparison: operand, operator, operand.
class PComparison {
 public:
  // The arguments in written order: first operand, operator, second operand.
  void setPComparison(std::string first, std::string op, std::string second) {
    operand1_.setPOperand(std::move(first));
    op_.setPOp(std::move(op));
    operand2_.setPOperand(std::move(second));
  }

 private:
  POp op_;             // the operator
  POperand operand1_;  // the first operand
  POperand operand2_;  // the second operand
};

// ---------------------------------------------------------------------------
// Token lists, the tokenizer and the dispatcher.
// ---------------------------------------------------------------------------

// Whether `c` separates tokens: the whitespace of the classic locale, which
// is the blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isSeparator(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The tokens of `line` as views into it, split as tokenize() splits them but
// printing nothing: for the helpers that read what a person typed (Tab
// completion, the hints at a terminal).
std::vector<std::string_view> splitWords(std::string_view line);

// Whether `word` begins with `prefix`, ASCII letters compared in either
// case: how a keyword typed in other letters is recognised. Statements
// themselves compare keywords exactly.
constexpr bool startsWithAnyCase(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    const char b = prefix[i] >= 'a' && prefix[i] <= 'z' ? static_cast<char>(prefix[i] - 'a' + 'A') : prefix[i];
    if (a != b) return false;
  }
  return true;
}

// A line's tokens, owned: what tokenize() returns.
using TokenList = std::vector<std::string>;
// A line's tokens as views into the line (or into a TokenList): what the
// tokenizer hands the dispatcher and the dispatcher hands the handlers, so
// that no token is copied on the way. Passed by value, a handler gets a list
// of its own to consume from the front, as with a TokenList.
using Tokens = std::span<const std::string_view>;

// Tokenizer splits lines into tokens and prints each line's token list. It
// keeps the beginning of the line it split last: a script's lines mostly
// begin alike ("INSERT INTO t VALUES FROM ( "), and the tokens of a shared
// beginning are taken from there instead of being found and formatted again,
// with the same result. The tokens of one line live in the tokenizer's own
// buffer, reused for every line. The command loop holds one tokenizer for
// the session; it belongs to one thread, like the engine.
class Tokenizer {
 public:
  Tokenizer() = default;
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Splits `line` at separators (isSeparator()) and prints to `out`
  // "TokenList: " followed by every token and two blanks, then a line break.
  // Returns the tokens as views into the line, valid until the next call and
  // as long as the line's bytes. A line with kLinePadding readable bytes
  // after it (a LineReader's) has its end read in whole blocks; the bytes
  // past the line never change the result.
  Tokens tokenize(Line line, Output& out);

 private:
  // The first tokens of the line split last. A token of the remembered line
  // is the same in a new line when the new line has the same bytes up to and
  // including the separator that ends it, since a token's bounds depend on no
  // byte after that separator. Its members are defined in Parserv4.cpp.
  class Prefix {
   public:
    static constexpr std::size_t kHead = 64;  // bytes of the line remembered

    // The number of remembered tokens that p[0, n) shares. Each is the same
    // in the new line, at the same place; the byte after the last is a
    // separator.
    std::size_t shared(const char* p, std::size_t n) const;
    // Token j's place in the line, for j < the count shared() gave.
    std::size_t start(std::size_t j) const { return start_[j]; }
    std::size_t length(std::size_t j) const { return length_[j]; }
    // What the first k tokens print ("token  " each), and its length.
    const char* printed() const { return printed_; }
    std::size_t printedLength(std::size_t k) const { return printedLength_[k]; }
    // Whether to remember a line that shared `k` tokens with the remembered
    // one: when it shared none, or fewer than the line before it did (the
    // lines have moved on to another beginning); a run of lines alike keeps
    // the first.
    bool worthRemembering(std::size_t k);
    // Remembers the line p[0, n), split into `tokens` (views into it), which
    // printed `printed` for them (each token followed by two blanks).
    void remember(const char* p, std::size_t n, Tokens tokens, const char* printed);

   private:
    char head_[kHead];         // the remembered line's first bytes
    std::size_t headLen_ = 0;  // how many; 0 before the first line
    // endingBefore_[i]: the remembered tokens whose ending separator lies
    // before byte i, for i <= headLen_ (0 before the first line).
    std::uint8_t endingBefore_[kHead + 1]{};
    std::uint8_t start_[kHead / 2];                // token j's first byte
    std::uint8_t length_[kHead / 2];               // token j's length
    std::uint8_t printedLength_[kHead / 2 + 1]{};  // bytes the first j tokens print
    char printed_[2 * kHead];                      // what they print
    std::size_t lastShared_ = 0;                   // the tokens the last line shared
  };

  template <bool kPadded>
  void splitInPlace(std::string_view line, Output& o);
  void splitThroughWrites(std::string_view line, Output& o);

  Prefix prefix_;                               // the beginning of the line split last
  detail::PodVector<std::string_view> tokens_;  // the tokens of the line split last
};

// Logs `line` in the engine's command log, splits it with `tokenizer`
// (printing the token list to the engine's output) and dispatches the tokens. The command loop's
// form: one tokenizer for every line of the session.
void parse(Line line, DBEngine& engine, Tokenizer& tokenizer);
// The same for a line on its own, through a tokenizer of its own.
void parse(std::string_view line, DBEngine& engine);

// The token list of `line`, printed to `out` as Tokenizer::tokenize()
// prints it; without an Output, to standard output through one of the
// call's own.
TokenList tokenize(std::string_view line, Output& out);
TokenList tokenize(std::string_view line);

// Prints "TokenList: ", a line break, then every token on a line of its own,
// to `out` or, without one, to standard output as tokenize() does.
void displayTokenList(Tokens tokens, Output& out);
void displayTokenList(const TokenList& tokens, Output& out);
void displayTokenList(Tokens tokens);
void displayTokenList(const TokenList& tokens);

// The dispatcher. Requires ";" as the last token ("ERROR! missing semicolon "
// otherwise), then runs the tests of statements() in order, each on the
// first token left by the tests before it: a match prints the statement
// echo, removes the keyword and runs the handler on the rest. A line without
// tokens prints nothing more.
void par_line(Tokens tokens, DBEngine& engine);
void par_line(const TokenList& tokens, DBEngine& engine);

// ---------------------------------------------------------------------------
// Statement handlers, one per statement. Each takes the tokens after its
// keyword (the closing ";" included) by value and the engine, and returns the
// tokens it did not consume. A statement that runs out of tokens where its
// grammar needs one is rejected with "Syntax error! The statement ended
// before it was complete." and changes nothing.
//
// A handler takes either form of token list and returns the same form: the
// dispatcher runs it on views (Tokens), callers with a TokenList of their own
// on that. The body is one, so both print, change and return the same.
// ---------------------------------------------------------------------------

template <class List>
concept TokenRun = std::same_as<List, TokenList> || std::same_as<List, Tokens>;

template <TokenRun List>
List createCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List insertCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List deleteCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List updateCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List showCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List exitCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List openCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List saveCMD(List tokens, DBEngine& engine);
template <TokenRun List>
List closeCMD(List tokens, DBEngine& engine);

// ---------------------------------------------------------------------------
// The statement table: every statement of the language, its handler, what
// the dispatcher does around it and what Tab completion offers in it
// (Completion.h). Adding a statement is adding its handler and its row
// (Parserv4.cpp).
// ---------------------------------------------------------------------------

// What may stand at one place of a statement's fixed words, after its
// keyword.
struct Slot {
  enum Kind : std::uint8_t {
    kKeyword,      // the word `text`, which completion offers
    kPunctuation,  // the word `text`, which the person types: "(" and the like
    kTable,        // the name of a table of the catalogue, which completion offers
    kName,         // a word of the person's own: a new name, a file name
  };
  Kind kind;              // what stands there
  std::string_view text;  // the word, for kKeyword and kPunctuation
};

// The list that follows a statement's fixed words, which completion walks
// with a grammar of its own.
enum class ListAfter : std::uint8_t {
  kNothing,            // the statement offers nothing after its words
  kColumnDefinitions,  // CREATE TABLE's columns and types, then PRIMARY KEY ( names )
  kAssignments,        // UPDATE's column = value pairs, the columns of the table named
};

// One statement of the language.
struct Statement {
  using Handler = Tokens (*)(Tokens tokens, DBEngine& engine);

  std::string_view keyword;     // the first token that selects the statement
  Handler handler;              // runs on the tokens after the keyword
  bool listsRest;               // the dispatcher prints "arguments: " and the tokens the handler left
  std::span<const Slot> words;  // the fixed words after the keyword, as far as completion follows them
  ListAfter list;               // what completion walks after them
};

// The statements in the order the dispatcher tests them. The order is part
// of the language: a keyword directly after a matched keyword is dispatched
// too when its test comes later.
std::span<const Statement> statements();

}  // namespace dbms
