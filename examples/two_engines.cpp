// Two engines on two threads, each with a sink of its own: every message an
// engine prints reaches its own callback, in order, and none the other's.
// Each thread runs statements through parse() and the operators, then the
// program runs the same work on one engine alone and compares the bytes.
#include <dbms/DBEngine.h>
#include <dbms/Output.h>
#include <dbms/Parserv4.h>

#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace {

// One engine's work: a table of its own name, its rows, a listing, a failed
// lookup and a refused union.
void work(dbms::DBEngine& engine, const std::string& name) {
  dbms::parse("CREATE TABLE " + name + " ( id INTEGER , dish VARCHAR(9) ) ;", engine);
  for (int i = 0; i < 500; ++i) {
    dbms::parse("INSERT INTO " + name + " VALUES FROM ( " + std::to_string(i) + " , \"" + name + "\" ) ;", engine);
  }
  dbms::parse("SHOW " + name + " ;", engine);
  dbms::parse("SHOW Nowhere ;", engine);
  const dbms::Relation& table = *engine.findTable(name);
  engine.setUnion(table, engine.projection({"dish"}, table));
}

// An engine whose messages go to `printed`.
dbms::DBEngine engineInto(std::string& printed) {
  dbms::DBEngine engine;
  engine.output().setSink(dbms::OutputSink::callback([&printed](std::string_view bytes) { printed.append(bytes); }));
  return engine;  // moved or built in place: the sink goes with it either way
}

}  // namespace

int main() {
  const std::string names[2] = {"Left", "Right"};
  std::string printed[2];
  dbms::ErrorCode last[2] = {};
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      dbms::DBEngine engine = engineInto(printed[t]);
      work(engine, names[t]);
      last[t] = engine.lastError()->code;
    });
  }
  for (std::thread& thread : threads) thread.join();

  bool exact = true;
  for (int t = 0; t < 2; ++t) {
    std::string alone;
    dbms::DBEngine engine = engineInto(alone);
    work(engine, names[t]);
    const bool same = printed[t] == alone && printed[t].find(names[1 - t]) == std::string::npos;
    exact = exact && same && last[t] == dbms::ErrorCode::kNotUnionCompatible;
    std::cout << names[t] << ": " << printed[t].size() << " bytes, "
              << (same ? "exactly its own messages" : "messages differ") << ", last error "
              << (last[t] == dbms::ErrorCode::kNotUnionCompatible ? "a refused union" : "unexpected") << '\n';
  }
  return exact ? 0 : 1;
}
