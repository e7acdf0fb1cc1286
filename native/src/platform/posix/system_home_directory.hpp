#pragma once
#include "platform/machine.hpp"

namespace cvn {

// HOME when set and non-empty, else the home directory of the account database's entry for
// the real user id.
class SystemHomeDirectory : public HomeDirectory {
 public:
  Result<fs::path> home() override;
};

}  // namespace cvn
