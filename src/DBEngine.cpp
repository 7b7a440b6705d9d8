#include "DBEngine.h"

#include <cassert>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "Output.h"
#include "Save.h"
#include "SetOperators.h"

namespace dbms {

void printFindFailure(Output& out) {
  out.fail(ErrorCode::kNotFound, "FAILURE TO FIND: could not locate a Relation with this name.");
}

// Made empty, then given the other engine's state: one home for the move.
DBEngine::DBEngine(DBEngine&& other) { *this = std::move(other); }

DBEngine& DBEngine::operator=(DBEngine&& other) {
  if (this == &other) return *this;
  // The tables of this engine go, and with them their watches; the moved
  // tables keep their places, so recentTable_ stays valid.
  relations_ = std::move(other.relations_);
  byName_ = std::move(other.byName_);
  links_ = std::move(other.links_);
  recent_ = other.recent_;
  recentTable_ = other.recentTable_;
  log_ = std::move(other.log_);
  stop_ = other.stop_;
  output_ = std::move(other.output_);
  watchAll();
  // The moved-from engine is a new, empty one.
  other.relations_.clear();
  other.byName_.clear();
  other.links_.clear();
  other.recent_ = kNoTable;
  other.recentTable_ = nullptr;
  other.log_ = detail::CommandLog();
  other.stop_.reset();
  return *this;
}

void DBEngine::watchAll() {
  for (std::size_t i = 0; i < relations_.size(); ++i) relations_[i].watchName(NameWatch{&DBEngine::renamed, this, i});
}

void DBEngine::createTable(std::string name) {
  relations_.emplace_back(std::move(name));
  appended();
}

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
  relations_.emplace_back(std::move(name), std::move(attributes));
  appended();
}

void DBEngine::createTable(Relation relation) {
  relations_.push_back(std::move(relation));
  appended();
}

std::vector<Relation> DBEngine::getRelations() const {
  return std::vector<Relation>(relations_.begin(), relations_.end());
}

void DBEngine::appended() {
  const std::size_t i = relations_.size() - 1;
  links_.push_back(Link{kNoTable, kNoTable});
  relations_[i].watchName(NameWatch{&DBEngine::renamed, this, i});
  link(i);
}

void DBEngine::renamed(void* self, std::size_t i, std::string_view oldName) {
  DBEngine& engine = *static_cast<DBEngine*>(self);
  engine.recent_ = kNoTable;
  engine.unlink(i, oldName);
  engine.link(i);
}

void DBEngine::link(std::size_t i) {
  links_[i] = Link{kNoTable, kNoTable};
  auto [it, fresh] = byName_.try_emplace(relations_[i].tableName(), NameChain{i, i});
  if (fresh) return;
  NameChain& chain = it->second;
  if (chain.last < i) {  // a new table, or one renamed after every table of its new name
    links_[chain.last].next = i;
    links_[i].prev = chain.last;
    chain.last = i;
    return;
  }
  // A renamed table joins the tables of its new name in creation order,
  // before the first one created after it.
  std::size_t after = chain.first;
  while (after < i) after = links_[after].next;
  const std::size_t before = links_[after].prev;
  links_[i] = Link{after, before};
  links_[after].prev = i;
  if (before == kNoTable) {
    chain.first = i;
  } else {
    links_[before].next = i;
  }
}

void DBEngine::unlink(std::size_t i, std::string_view name) {
  auto it = byName_.find(name);
  NameChain& chain = it->second;
  const Link l = links_[i];
  if (l.prev == kNoTable) {
    chain.first = l.next;
  } else {
    links_[l.prev].next = l.next;
  }
  if (l.next == kNoTable) {
    chain.last = l.prev;
  } else {
    links_[l.next].prev = l.prev;
  }
  if (chain.first == kNoTable) byName_.erase(it);
}

std::size_t DBEngine::lookUp(std::string_view name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return kNoTable;
  recent_ = it->second.first;
  recentTable_ = &relations_[recent_];
  return recent_;
}

void DBEngine::insertValues(std::string name, std::vector<std::string> values) {
  insertCells(name, std::span<const std::string>(values));
}

void DBEngine::save() { save("savefile"); }

bool DBEngine::save(std::string stem) {
  std::string path = std::move(stem);
  path += ".txt";
  SaveContent content;
  content.size = log_.size();
  content.produce = [this](std::size_t from, std::size_t to, const SaveContent::Sink& sink) {
    return log_.read(from, to, sink);
  };
  if (writeSaveFile(path, content)) return true;
  output_.fail(ErrorCode::kSaveFailed, "FAILURE TO SAVE: could not write the file \"" + path + "\".\n");
  return false;
}

Relation* DBEngine::getTableFromName(std::string_view name) {
  if (Relation* r = findTable(name)) return r;
  printFindFailure(output_);
  return relations_.empty() ? nullptr : &relations_.front();
}

Relation DBEngine::selection(std::string attributeName, std::string value, Relation table) {
  return equality(std::move(attributeName), std::move(value), std::move(table), output_);
}

Relation DBEngine::projection(std::vector<std::string> attributeNames, Relation table) {
  // Column indexes by name, in column order, so each requested name costs
  // one lookup instead of a scan of every column.
  std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
  const std::vector<Attribute>& cols = table.attributes();
  for (std::size_t i = 0; i < cols.size(); ++i) byName[cols[i].name()].push_back(i);
  std::vector<Attribute> picked;
  for (const std::string& name : attributeNames) {
    auto it = byName.find(name);
    if (it == byName.end()) continue;
    for (std::size_t i : it->second) picked.push_back(cols[i]);
  }
  return Relation(table.tableName() + " Projection", std::move(picked));
}

void DBEngine::rename(Relation& table, std::vector<std::string> oldNames, std::vector<std::string> newNames) {
  if (oldNames.size() != newNames.size()) {
    output_.fail(ErrorCode::kRenameCount, "FAILURE TO RENAME: number of attributes do not match.\n");
    return;
  }
  if (oldNames != table.getAttributeNames()) {
    output_.fail(ErrorCode::kRenameNames,
                 "FAILURE TO RENAME: the attributes to be renamed do not exist in the relation.\n");
    return;
  }
  // Step i renames the first column that bears oldNames[i] at that moment,
  // seeing the names the earlier steps gave. The columns bearing each name
  // are kept in order, so the first one is found without a scan. Some
  // column always bears oldNames[i]: the column at position i did before
  // the renames, and each earlier step that took a bearer of that name away
  // named oldNames[i] at an earlier position, whose column it may take.
  std::unordered_map<std::string, std::set<std::size_t>> bearers;
  for (std::size_t i = 0; i < oldNames.size(); ++i) bearers[oldNames[i]].insert(i);
  for (std::size_t i = 0; i < oldNames.size(); ++i) {
    auto it = bearers.find(oldNames[i]);
    assert(it != bearers.end() && !it->second.empty());
    std::size_t col = *it->second.begin();
    it->second.erase(it->second.begin());
    bearers[newNames[i]].insert(col);
    table.renameColumn(col, newNames[i]);
  }
}

Relation DBEngine::setUnion(Relation first, Relation second) {
  return unionOf(std::move(first), std::move(second), output_);
}

Relation DBEngine::setDiff(Relation first, Relation second) {
  return differenceOf(std::move(first), std::move(second), output_);
}

Relation DBEngine::crossProduct(Relation first, Relation second) {
  return productOf(std::move(first), std::move(second));
}

}  // namespace dbms
