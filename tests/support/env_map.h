#pragma once
// An environment of the test's own for the readers that take a getenv.
#include <functional>
#include <map>
#include <string>

namespace morvane::testing {

using Env = std::map<std::string, std::string>;

// `env` as a getenv: the value of a name, or null where it is not set.
// `env` must outlive what this returns.
inline std::function<const char*(const char*)> EnvOf(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace morvane::testing
