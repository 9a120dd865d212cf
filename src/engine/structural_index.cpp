// Until the structural index is maintained, no listener opens with a table:
// its tag names are still read (index_tags.h), its keys are not kept.
#include "engine/structural_index.h"

namespace xbase {

std::shared_ptr<RecordWriteListener> OpenStructuralIndex(Table&, const std::string&) { return nullptr; }

}  // namespace xbase
