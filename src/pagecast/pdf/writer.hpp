#pragma once
// Writes a document: the story poured into the frame of one page after another, a new
// page whenever the frame is full or a page break asks for one.

#include <cstdio>
#include <stdexcept>

#include "pagecast/pdf/document.hpp"

namespace corvane::pagecast::pdf {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Written {
  int pages = 0;
};

// Writes the whole PDF file to `out`. Thread-safe (documents are written one at a
// time: the fonts are shared). Throws WriteError.
Written write_pdf(const Document& document, std::FILE* out);

}  // namespace corvane::pagecast::pdf
