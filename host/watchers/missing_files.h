// Which paths the image looked for and did not find: a service given a path that
// answered -2 (ENOENT). A run without a root starts in an empty directory, and the
// front end says so, with the first such path, when the image missed any.
#pragma once

#include <cstddef>
#include <string>

#include "watcher.h"

namespace qevos {

class MissingFiles final : public Watcher {
  public:
    void service_left(Process &p, const ServiceCall &call) override;

    // How many calls missed their path, and the first path missed.
    size_t count() const { return count_; }
    const std::string &first() const { return first_; }

  private:
    size_t count_ = 0;
    std::string first_;
};

}  // namespace qevos
