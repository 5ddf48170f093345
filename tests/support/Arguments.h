#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace skm {

// A command line as main gets it: "skinned-mesh" and the arguments, as
// writable strings followed by a null, which getopt_long wants.
class Arguments {
public:
    Arguments(std::initializer_list<const char*> args) : storage_{"skinned-mesh"} {
        for (const char* a : args) storage_.emplace_back(a);
        for (std::string& s : storage_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int Count() const { return static_cast<int>(storage_.size()); }
    char** Values() { return argv_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

}  // namespace skm
