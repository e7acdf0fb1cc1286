#pragma once
#include "platform/machine.hpp"

namespace cvn {

// The process's own environment; the login shell from SHELL, else the account database's entry
// for the real user id.
class SystemEnvironment : public Environment {
 public:
  std::optional<std::string> variable(const std::string& name) override;
  std::optional<std::string> login_shell() override;
};

}  // namespace cvn
