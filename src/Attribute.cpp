#include "Attribute.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
  std::string own;
  if (&src == this) {
    own.assign(c);  // growing bytes_ would move the cell
    c = own;
  }
  const std::size_t len = c.size();
  const std::size_t base = bytes_.size();
  const std::size_t total = len * n;
  bytes_.resize(base + total);
  char* dst = bytes_.data() + base;
  if (len != 0) {
    // One copy of the cell, then the copies double: log n memcpy calls.
    std::memcpy(dst, c.data(), len);
    for (std::size_t done = len; done < total;) {
      std::size_t k = std::min(done, total - done);
      std::memcpy(dst + done, dst, k);
      done += k;
    }
  }
  const std::size_t e = ends_.size();
  ends_.resize(e + n);
  for (std::size_t k = 0; k < n; ++k) ends_[e + k] = base + (k + 1) * len;
}

void Attribute::displayType() const {
  Output& o = out();
  o << type_;
  if (type_ == "VARCHAR") o << '(' << width_ << ')';
}

void Attribute::display() const {
  Output& o = out();
  o << "-------------\n" << name_ << '\n';
  displayType();
  o << "\n\n";
  // Cells go out in windows of up to 64 KiB formatted in place, a cell and
  // its line break at a time; short cells are copied as one 16-byte block
  // where the source has 16 bytes to read (the claim has room for the
  // overrun, which the next cell overwrites).
  constexpr std::size_t kWindow = std::size_t{1} << 16;
  const char* data = bytes_.data();
  const std::size_t stored = bytes_.size();
  const std::size_t n = ends_.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = begin(i);
    std::size_t j = i;
    while (j < n && (ends_[j] - start) + (j - i + 1) <= kWindow) ++j;
    if (j == i) {  // a cell longer than the window goes out on its own
      o << cell(i) << '\n';
      ++i;
      continue;
    }
    const std::size_t total = (ends_[j - 1] - start) + (j - i);
    char* d = o.claim(total + 16);
    if (d == nullptr) {  // a sink without room for a window: one cell at a time
      for (; i < j; ++i) o << cell(i) << '\n';
      continue;
    }
    char* const first = d;
    std::size_t prev = start;
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t len = ends_[k] - prev;
      if (len <= 16 && prev + 16 <= stored) {
        std::memcpy(d, data + prev, 16);
      } else if (len != 0) {  // a column of empty cells may have no bytes at all
        std::memcpy(d, data + prev, len);
      }
      d += len;
      *d++ = '\n';
      prev = ends_[k];
    }
    o.commit(static_cast<std::size_t>(d - first));
    i = j;
  }
  o << "-------------\n";
}

}  // namespace dbms
