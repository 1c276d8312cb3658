// Off Windows there is no Jianying editor whose export could be driven.
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/export_controller.hpp"

namespace corvane::reelwright::draft {

std::unique_ptr<ExportController> open_export_controller() {
  throw DraftError(
      "Export needs the Jianying editor on Windows (JianyingPro 5.9 or older), which does not "
      "run on this system");
}

}  // namespace corvane::reelwright::draft
