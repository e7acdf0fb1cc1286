/*
 * Supplies the system wall clock as the Clock interface's current time.
 */
#pragma once
#include "platform/machine.hpp"

namespace cvn {

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

}  // namespace cvn
