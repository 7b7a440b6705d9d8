#include "Attribute.h"

#include <unistd.h>

#include <cstdlib>

#include "Console.h"

namespace dbms {

void indexOutOfRange(const char* op, long long index, long long size) {
  out().flush();
  std::string msg = "dbms: ";
  msg += op;
  msg += ": index ";
  msg += std::to_string(index);
  msg += " is outside 0..";
  msg += std::to_string(size - 1);
  msg += "\n";
  (void)!::write(STDERR_FILENO, msg.data(), msg.size());
  std::abort();
}

Attribute::Attribute(std::string name, std::string type, bool key)
    : name_(std::move(name)), type_(std::move(type)), key_(key) {}

Attribute::Attribute(std::string name, std::string type, bool key, int width)
    : name_(std::move(name)), type_(std::move(type)), key_(key), width_(width) {}

void Attribute::checkIndex(long long i, const char* op) const {
  if (i < 0 || i >= static_cast<long long>(ends_.size())) {
    indexOutOfRange(op, i, static_cast<long long>(ends_.size()));
  }
}

void Attribute::addCell(std::string_view cell) {
  bytes_.append(cell.data(), cell.size());
  ends_.push_back(bytes_.size());
}

void Attribute::removeCell(int i) {
  checkIndex(i, "Attribute::removeCell");
  std::size_t idx = static_cast<std::size_t>(i);
  std::size_t b = begin(idx);
  std::size_t len = ends_[idx] - b;
  bytes_.erase(b, len);
  ends_.erase(idx, 1);
  for (std::size_t k = idx; k < ends_.size(); ++k) ends_[k] -= len;
}

std::string Attribute::operator[](int i) const {
  checkIndex(i, "Attribute::operator[]");
  return std::string(cell(static_cast<std::size_t>(i)));
}

std::string_view Attribute::cell(std::size_t i) const {
  if (i >= ends_.size()) indexOutOfRange("Attribute::cell", static_cast<long long>(i), getSize());
  std::size_t b = begin(i);
  return std::string_view(bytes_.data() + b, ends_[i] - b);
}

std::vector<std::string> Attribute::getValues() const {
  std::vector<std::string> values;
  values.reserve(ends_.size());
  for (std::size_t i = 0; i < ends_.size(); ++i) values.emplace_back(cell(i));
  return values;
}

void Attribute::clearAllValues() {
  bytes_.clear();
  ends_.clear();
}

void Attribute::appendCells(const Attribute& src, std::size_t first, std::size_t count) {
  if (count == 0) return;
  if (first + count > src.ends_.size()) {
    indexOutOfRange("Attribute::appendCells", static_cast<long long>(first + count - 1), src.getSize());
  }
  std::size_t b = src.begin(first);
  std::size_t e = src.ends_[first + count - 1];
  std::size_t shift = bytes_.size();
  // src may be this column itself: remember the offsets before growing.
  std::size_t old_ends = ends_.size();
  ends_.reserve(old_ends + count);
  bytes_.reserve(shift + (e - b));
  bytes_.append(src.bytes_.data() + b, e - b);
  for (std::size_t k = 0; k < count; ++k) ends_.push_back(src.ends_[first + k] - b + shift);
}

void Attribute::appendRepeated(const Attribute& src, std::size_t i, std::size_t n) {
  if (n == 0) return;
  std::string_view c = src.cell(i);
  if (&src == this) {
    std::string copy(c);
    for (std::size_t k = 0; k < n; ++k) addCell(copy);
    return;
  }
  bytes_.reserve(bytes_.size() + c.size() * n);
  ends_.reserve(ends_.size() + n);
  for (std::size_t k = 0; k < n; ++k) addCell(c);
}

void Attribute::display() const {
  Output& o = out();
  o << "-------------\n" << name_ << '\n' << type_;
  if (type_ == "VARCHAR") o << '(' << width_ << ')';
  o << "\n\n";
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    o << cell(i) << '\n';
  }
  o << "-------------\n";
}

}  // namespace dbms
