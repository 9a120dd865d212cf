// The message a window shows after an export that met damaged fields: how
// many were written empty, and the first of them (record, field, fault).
#pragma once

#include <string>
#include <vector>

#include "engine/table/read_faults.h"

namespace ravolin::exports {

// UTF-8; "" when `damaged` is empty. Fault texts quote stored bytes in
// `codePage`, converted here.
std::string DamagedFieldsMessage(const std::vector<xbase::ReadFault>& damaged, int codePage);

}  // namespace ravolin::exports
