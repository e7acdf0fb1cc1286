#pragma once
// The real machine both executables run the commands on; the application handle differs (the
// window's or the headless one) and is supplied by the executable.
#include "platform/curl_http_client.hpp"
#include "platform/linux/secret_service_store.hpp"
#include "platform/machine.hpp"
#include "platform/posix/posix_process_runner.hpp"
#include "platform/posix/system_environment.hpp"
#include "platform/posix/system_home_directory.hpp"
#include "platform/system_clock.hpp"

namespace cvn {

struct RealBackends {
  SystemHomeDirectory home;
  SystemClock clock;
  SecretServiceStore credentials;
  PosixProcessRunner processes;
  CurlHttpClient http;
  SystemEnvironment environment;

  Machine machine_with(AppHandle& app) {
    return Machine{home, clock, credentials, processes, http, app, environment};
  }
};

}  // namespace cvn
