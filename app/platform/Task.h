// A child process started by the application: the flash job's tool.
#pragma once

namespace platform {

class Task {
  public:
    virtual ~Task() = default;
};

} // namespace platform
