#pragma once
// The look of a document: its paragraph and table styles in the palette's colours,
// the optional cover page, and what each content block becomes on the page.

#include <string>
#include <vector>

#include "docblocks/blocks.hpp"
#include "pagecast/palettes.hpp"
#include "pagecast/pdf/document.hpp"

namespace corvane::pagecast::pdf {

struct StoryInput {
  const Palette* palette = nullptr;
  PageSize page;
  bool cover = false;
  std::string title, subtitle, author;
  const std::vector<docblocks::Block>* blocks = nullptr;
};

// A value a block gives that the layout cannot take (a spacer "height" that is no
// number), with the interpreter's TypeError text. Fails the call.
class StoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The story of the document. A picture that cannot be placed becomes the paragraph
// "[ImageLoad failed: <why>]" instead.
std::vector<Element> build_story(const StoryInput& input);

}  // namespace corvane::pagecast::pdf
