#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"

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
// The command language. Every input line is logged, split into tokens at
// whitespace, and dispatched on its first token. Everything is printed to
// standard output (see Console.h); nothing here throws or ends the process:
// EXIT and the fatal INSERT INTO errors call DBEngine::requestStop(), and the
// dispatcher then stops working on the line.
// ---------------------------------------------------------------------------

using TokenList = std::vector<std::string>;
// A read-only run of tokens, each a view into the line it came from; the
// handlers return the tokens they left.
using Tokens = std::span<const std::string_view>;

// Logs `line` in the engine's command log, tokenizes it (printing the token
// list) and dispatches the tokens. `readableAfter`: how many bytes past the
// line's end may be read (and are ignored); with kLinePadding or more, as the
// console's reader gives (Console.h), the tokenizer reads the line's end in
// whole blocks.
void parse(std::string_view line, DBEngine& engine, std::size_t readableAfter = 0);

// Splits `line` at whitespace (blank, tab, CR, LF, VT, FF) and prints
// "TokenList: " followed by every token and two blanks, then a line break.
TokenList tokenize(std::string_view line);
// The same into *tokens.
void tokenize(std::string_view line, TokenList* tokens);
// The same as views into `line`, reusing the storage of *tokens.
void tokenize(std::string_view line, std::vector<std::string_view>* tokens);

// Prints "TokenList: ", a line break, then every token on a line of its own.
void displayTokenList(Tokens tokens);
void displayTokenList(const TokenList& tokens);

// The dispatcher. Requires ";" as the last token ("ERROR! missing semicolon "
// otherwise), then runs the keyword tests INSERT, CREATE, DELETE, UPDATE,
// SHOW, EXIT, OPEN, SAVE, CLOSE in that order, each on the first token left
// by the tests before it. A line without tokens prints nothing more.
void par_line(Tokens tokens, DBEngine& engine);
void par_line(const TokenList& tokens, DBEngine& engine);

// Statement handlers. Each takes the tokens after its keyword (the closing
// ";" included) and returns the tokens it did not consume. A statement that
// runs out of tokens where its grammar needs one is rejected with
// "Syntax error! The statement ended before it was complete." and changes
// nothing.
Tokens createTokens(Tokens tokens, DBEngine& engine);
Tokens insertTokens(Tokens tokens, DBEngine& engine);
Tokens deleteTokens(Tokens tokens, DBEngine& engine);
Tokens updateTokens(Tokens tokens, DBEngine& engine);
Tokens showTokens(Tokens tokens, DBEngine& engine);
Tokens exitTokens(Tokens tokens, DBEngine& engine);
Tokens openTokens(Tokens tokens, DBEngine& engine);
Tokens saveTokens(Tokens tokens, DBEngine& engine);
Tokens closeTokens(Tokens tokens, DBEngine& engine);

// The same handlers on owned token lists, the form for callers that hold a
// TokenList of their own. Each runs the handler above on views of `tokens`
// and returns a copy of what it left: the two forms print, change and return
// the same. The program itself dispatches through the view handlers.
TokenList createCMD(TokenList tokens, DBEngine& engine);
TokenList insertCMD(TokenList tokens, DBEngine& engine);
TokenList deleteCMD(TokenList tokens, DBEngine& engine);
TokenList updateCMD(TokenList tokens, DBEngine& engine);
TokenList showCMD(TokenList tokens, DBEngine& engine);
TokenList exitCMD(TokenList tokens, DBEngine& engine);
TokenList openCMD(TokenList tokens, DBEngine& engine);
TokenList saveCMD(TokenList tokens, DBEngine& engine);
TokenList closeCMD(TokenList tokens, DBEngine& engine);

}  // namespace dbms
