/*
 * Builds the notice from the fault list: the number of faults, then the first fault's record
 * number, with its field name and fault text converted from the code page to UTF-8.
 */
#include "export/damage_message.h"

#include "common/codepage.h"

namespace ravolin::exports {

std::string DamagedFieldsMessage(const std::vector<xbase::ReadFault>& damaged, int codePage) {
  if (damaged.empty()) return {};
  const xbase::ReadFault& first = damaged.front();
  return "손상되어 읽을 수 없는 필드 " + std::to_string(damaged.size()) +
         "개는 빈 값으로 저장했습니다.\n첫 번째: 레코드 " + std::to_string(first.recno) + ", 필드 " +
         ToUtf8(first.field, codePage) + " (" + ToUtf8(first.what, codePage) + ")";
}

}  // namespace ravolin::exports
